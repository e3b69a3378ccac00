// The texts the program shows. Narrow literals are code page 936 at run time.
#pragma once

namespace halvint {

// Title of the progress dialog and caption of the boxes that name the game.
inline constexpr char kPatchCaption[] = "<<Zandrel>>补丁程序";
// %s: the directory taken from the registry, possibly empty.
inline constexpr char kConfirmDirectoryFormat[] =
    "请确认游戏目录是否正确:\n\"%s\"\n选择\"取消\"可以进行手动选择游戏目录!";
inline constexpr char kWrongDirectoryText[] = "<<Zandrel>>游戏目录不正确，请指定游戏目录。";
inline constexpr char kBrowseTitle[] = "请指定<<Zandrel>>游戏目录!!!";
inline constexpr char kWorkerStartFailedText[] = "补丁程序启动失败!";

}  // namespace halvint
