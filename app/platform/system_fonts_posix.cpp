/*
 * Pairs each font folder, the user's own last, with two file names, without looking at the disk.
 */
#include "app/platform/system_fonts.h"

#include <cstdlib>

namespace velkano::platform {

std::vector<std::string> label_font_candidates() {
  std::vector<std::string> folders = {"/usr/share/fonts/truetype/msttcorefonts",
                                      "/usr/share/fonts/truetype/liberation2", "/usr/share/fonts/truetype/liberation",
                                      "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home && *home)
    folders.push_back(std::string(home) + "/.local/share/fonts");
  std::vector<std::string> candidates;
  // One pass per file name, not per folder: arialbd.ttf in the last folder still ranks before
  // LiberationSans-Bold.ttf in the first.
  for (const std::string& folder : folders) candidates.push_back(folder + "/arialbd.ttf");
  for (const std::string& folder : folders) candidates.push_back(folder + "/LiberationSans-Bold.ttf");
  return candidates;
}

}  // namespace velkano::platform
