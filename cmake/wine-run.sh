#!/bin/sh
# Runs a Windows program under Wine with the environment the tests expect:
# the build's own prefix, code page 936, no Mono or Gecko prompts, no noise.
: "${WINEPREFIX:=${HALVINT_WINEPREFIX:-$(pwd)/wineprefix}}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LC_ALL="${HALVINT_WINE_LOCALE:-zh_CN.gbk}"
exec wine "$@"
