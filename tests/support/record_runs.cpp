#include "support/record_runs.h"

namespace halvint::test {

namespace {

void Add(RecordRun& run, std::uint32_t length) {
  std::uint32_t n = static_cast<std::uint32_t>(run.records.size());
  RecordShape r;
  r.key = Key(static_cast<std::uint8_t>(n * 37 % 251));
  for (int i = 0; i < 4; ++i) r.key[1 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  r.length = length;
  r.dataByte = static_cast<std::uint8_t>(n);
  run.offsets.push_back(run.end);
  run.records.push_back(r);
  run.end += 32 + length;
}

}  // namespace

RecordRun MixedRun(std::uint32_t start, std::uint32_t headerAt) {
  RecordRun run;
  run.end = start;
  for (std::uint32_t length : {1u, 2u, 31u, 32u, 33u}) Add(run, length);
  while (headerAt - run.end > 2064) Add(run, 1000);
  Add(run, headerAt - run.end - 32);  // lands the next header at headerAt
  // Strides of 16383, 16384 and 16385 bytes sit on both sides of "large";
  // those around 32 KiB on both sides of where it once was.
  for (std::uint32_t length : {40u, 40000u, 16352u, 16351u, 1u, 80000u, 7u, 16353u, 100u, 300000u, 5u, 12u, 32736u,
                               32735u, 32737u})
    Add(run, length);
  return run;
}

void PutRun(Bytes& b, const RecordRun& run) {
  for (const RecordShape& r : run.records) PutRecord(b, r);
}

}  // namespace halvint::test
