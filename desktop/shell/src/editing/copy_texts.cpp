#include "editing/copy_texts.hpp"

#include "platform/size_text.hpp"

namespace tovrin::editing {
namespace {

using platform::disk_size_text;
using platform::Rounding;

// A maker's name stands apart from the Chinese around it; the kinds are words.
std::string chinese_label(std::string_view label, bool traditional) {
  if (label == "photo") return traditional ? "相片" : "照片";
  if (label == "video") return traditional ? "影片" : "视频";
  return " " + std::string(label) + " ";
}

std::string english(std::string_view label, const std::string& folder, const SpaceShortfall& s) {
  std::string text = "Could not create " + std::string(label) +
                     " edit copy: not enough free space in " + folder + ": " +
                     disk_size_text(s.needed, Rounding::Up) + " needed, " +
                     disk_size_text(s.free, Rounding::Down) + " free";
  if (s.kept > 0) {
    text += ", " + disk_size_text(s.kept, Rounding::Up) + " of it kept for edit copies being made";
  }
  return text;
}

std::string chinese(std::string_view label, const std::string& folder, const SpaceShortfall& s,
                    bool traditional) {
  std::string text = (traditional ? "無法建立" : "无法创建") + chinese_label(label, traditional) +
                     (traditional ? "編輯副本：" : "编辑副本：") + folder +
                     (traditional ? " 中的可用空間不足：需要 " : " 中的可用空间不足：需要 ") +
                     disk_size_text(s.needed, Rounding::Up) + "，可用 " +
                     disk_size_text(s.free, Rounding::Down);
  if (s.kept > 0) {
    text += "，其中 " + disk_size_text(s.kept, Rounding::Up) +
            (traditional ? " 保留給正在建立的編輯副本" : " 留给正在创建的编辑副本");
  }
  return text;
}

}  // namespace

std::string space_refusal(const std::string& language, std::string_view label,
                          const std::string& folder, const SpaceShortfall& shortfall) {
  if (language == "zh-CN") return chinese(label, folder, shortfall, false);
  if (language == "zh-TW") return chinese(label, folder, shortfall, true);
  return english(label, folder, shortfall);
}

}  // namespace tovrin::editing
