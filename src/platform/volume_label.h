// The volume label on a host: the label of the file system that holds a
// directory, shown the way a DOS directory search gives a label.
#pragma once

#include <string>

namespace kavro::platform {

// The label of the file system holding host_directory, from the links of
// /dev/disk/by-label (label_folder); false where none names its device.
bool host_volume_label(const std::string& host_directory, std::string& label,
                       const char* label_folder = "/dev/disk/by-label");
// udev writes unsafe label bytes as \xNN in the link names.
std::string decode_label_link(const char* name);
// The label as an 8.3 name: at most 11 characters, upper-cased, the ninth
// place a dot (MUSIC DATA1 becomes MUSIC DA.TA1).
std::string label_as_entry_name(std::string label);

}  // namespace kavro::platform
