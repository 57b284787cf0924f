// Entry names as the program shows every name: Shift_JIS bytes, the folder
// apart from the name.
#pragma once

#include <string>
#include <string_view>

namespace kavro::archive {

// The program text of a path the library gave in UTF-8. With
// `raw_as_latin1` (ZIP and RAR, whose raw name bytes the library was told
// are ISO-8859-1) a path of code points up to FFh is those raw bytes: UTF-8
// when they read as UTF-8 with a byte beyond ASCII (zip on Linux writes no
// flag), else CP932, taken as they are. Every other path is UTF-8. Both go
// through platform::name_to_program_text, the rule of host names: marks
// for what CP932 lacks, bytes that are no UTF-8 kept.
std::string shown_path(std::string_view path, bool raw_as_latin1);

// Splits a shown path into the entry's folder ("/" + folder + "/", empty at
// the top) and its name. Only "/" separates: a path is never a place to
// write, so "..", a leading "/" and empty components are only text, the
// leading "/" and empty or "." components are dropped.
void split_path(std::string_view path, std::string& folder, std::string& name);

// The name of the one file a compressed file holds: its own name without
// the compression suffix (SONG.MID.GZ gives SONG.MID; a .TGZ gives .TAR).
std::string name_inside_compressed(std::string_view container_name);

}  // namespace kavro::archive
