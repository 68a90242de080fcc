// The editor chooser's own words in the window's language ("en", "zh-CN",
// "zh-TW"): its title and the name of its one filter.
#pragma once

#include <string>

namespace tovrin::editing {

struct ChooserTexts {
  const char* photo_title;
  const char* video_title;
  const char* applications;
};

const ChooserTexts& chooser_texts(const std::string& language);

}  // namespace tovrin::editing
