/*
 * Picks the editor chooser's three strings by exact language match: "zh-CN" and "zh-TW" get
 * Chinese, and every other value, "zh-cn" included, gets English.
 */
#include "editing/chooser_texts.hpp"

namespace tovrin::editing {
namespace {

constexpr ChooserTexts kEnglish{"Choose a photo editor", "Choose a video editor", "Applications"};
constexpr ChooserTexts kSimplified{"选择照片编辑器", "选择视频编辑器", "应用程序"};
constexpr ChooserTexts kTraditional{"選擇相片編輯器", "選擇影片編輯器", "應用程式"};

}  // namespace

const ChooserTexts& chooser_texts(const std::string& language) {
  if (language == "zh-CN") return kSimplified;
  if (language == "zh-TW") return kTraditional;
  return kEnglish;
}

}  // namespace tovrin::editing
