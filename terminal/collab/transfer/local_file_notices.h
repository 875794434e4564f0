// What the user reads when a file the terminal receives cannot be written where it goes (a file
// another member offered, a whiteboard picture): the folder and the reason in the user's words, a
// full disk said as such, and what to do about it.
#pragma once
#include <string>

// ENOSPC or EDQUOT: the disk, or the user's share of it, is full.
bool IsDiskFull(int error);
// The lines that follow "接收文件%s失败!" when the receive folder cannot hold the file.
std::string ReceiveFolderProblemText(const std::string& folder, int error);
// A whiteboard picture that could not be written into its folder (the pictures of a document
// another member shared, or of a .wbf file opened here).
std::string PictureNotWrittenText(const std::string& folder, int error);
