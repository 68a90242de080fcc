/*
 * Builds the failure texts for edit copies and editors in English, Simplified or Traditional
 * Chinese. Each public function picks the language by exact match on "zh-CN" or "zh-TW", with
 * anything else treated as English. It composes a sentence from a shared lead, a label and a
 * reason. Reasons for error numbers come from one table, so Chinese text never shows the system's
 * locale-bound wording, and sizes come from platform::disk_size_text.
 */
#include "editing/copy_texts.hpp"

#include <cerrno>

#include "platform/size_text.hpp"

namespace tovrin::editing {
namespace {

using platform::disk_size_text;
using platform::Rounding;

// A maker's name stands apart from the Chinese around it; the kinds are words.
std::string chinese_label(std::string_view label, bool traditional) {
  // Only "photo" and "video" become Chinese words; any other label is padded with spaces, so
  // "Vimbrel" gives "无法创建 Vimbrel 编辑副本：".
  if (label == "photo") return traditional ? "相片" : "照片";
  if (label == "video") return traditional ? "影片" : "视频";
  return " " + std::string(label) + " ";
}

// "无法创建照片编辑副本：" and its kin.
std::string chinese_lead(std::string_view label, CopyStep step, bool traditional) {
  // Folder names the edit folder, and every other step names the copy.
  const char* what = step == CopyStep::Folder ? (traditional ? "編輯資料夾：" : "编辑文件夹：")
                                              : (traditional ? "編輯副本：" : "编辑副本：");
  return (traditional ? "無法建立" : "无法创建") + chinese_label(label, traditional) + what;
}

// needed and kept are rounded up and free is rounded down, so the printed gap between them is
// never smaller than the real one.
std::string english(std::string_view label, const std::string& folder, const SpaceShortfall& s) {
  std::string text = "Could not create " + std::string(label) +
                     " edit copy: not enough free space in " + folder + ": " +
                     disk_size_text(s.needed, Rounding::Up) + " needed, " +
                     disk_size_text(s.free, Rounding::Down) + " free";
  // kept is zero when no other copy holds a claim, and the clause is then left out.
  if (s.kept > 0) {
    text += ", " + disk_size_text(s.kept, Rounding::Up) + " of it kept for edit copies being made";
  }
  return text;
}

std::string chinese(std::string_view label, const std::string& folder, const SpaceShortfall& s,
                    bool traditional) {
  // The space refusal always uses the copy lead, never the folder one.
  std::string text = chinese_lead(label, CopyStep::Copy, traditional) + folder +
                     (traditional ? " 中的可用空間不足：需要 " : " 中的可用空间不足：需要 ") +
                     disk_size_text(s.needed, Rounding::Up) + "，可用 " +
                     disk_size_text(s.free, Rounding::Down);
  if (s.kept > 0) {
    text += "，其中 " + disk_size_text(s.kept, Rounding::Up) +
            (traditional ? " 保留給正在建立的編輯副本" : " 留给正在创建的编辑副本");
  }
  return text;
}

// One error number's reason, in each of the three languages.
struct Reason {
  int errnum;
  const char* en;
  const char* simplified;
  const char* traditional;
};

// The errors a copy meets: opening the source, making the folder and the
// file, writing, naming.
constexpr Reason kReasons[] = {
    {ENOSPC, "the disk is full", "磁盘已满", "磁碟已滿"},
    {EDQUOT, "your disk quota is used up", "磁盘配额已用完", "磁碟配額已用完"},
    {EIO, "the disk could not be read or written", "磁盘读写出错", "磁碟讀寫錯誤"},
    {EACCES, "permission denied", "没有权限", "沒有權限"},
    {EPERM, "permission denied", "没有权限", "沒有權限"},
    {EROFS, "the disk is read-only", "磁盘为只读", "磁碟為唯讀"},
    {ENOENT, "the file or folder no longer exists", "文件或文件夹已不存在", "檔案或資料夾已不存在"},
    {ENOTDIR, "a file stands where a folder is needed", "需要文件夹的位置上是一个文件",
     "需要資料夾的位置上是一個檔案"},
    {EEXIST, "a file stands where a folder is needed", "需要文件夹的位置上是一个文件",
     "需要資料夾的位置上是一個檔案"},
    {EFBIG, "the file is too large for the disk's file system",
     "文件太大，此磁盘的文件系统无法存放", "檔案太大，此磁碟的檔案系統無法存放"},
    {ENAMETOOLONG, "the file name is too long", "文件名过长", "檔案名稱過長"},
    {EMFILE, "too many files are open", "打开的文件过多", "開啟的檔案過多"},
    {ENFILE, "too many files are open", "打开的文件过多", "開啟的檔案過多"},
    {ENOMEM, "not enough memory", "内存不足", "記憶體不足"},
    {ENOEXEC, "the file is not a program that can be run", "该文件不是可运行的程序",
     "該檔案不是可執行的程式"},
};

bool is_chinese(const std::string& language) { return language == "zh-CN" || language == "zh-TW"; }

// Linear search of kReasons, where the first matching row wins. A number missing from the table
// falls back to its decimal value, so 12345 in English gives "system error 12345".
std::string error_reason(const std::string& language, int errnum) {
  for (const Reason& r : kReasons) {
    if (r.errnum != errnum) continue;
    if (language == "zh-CN") return r.simplified;
    if (language == "zh-TW") return r.traditional;
    return r.en;
  }
  const std::string n = std::to_string(errnum);
  if (language == "zh-CN") return "系统错误 " + n;
  if (language == "zh-TW") return "系統錯誤 " + n;
  return "system error " + n;
}

}  // namespace

std::string not_a_file(const std::string& language, std::string_view label,
                       const std::string& path) {
  if (is_chinese(language)) {
    const bool traditional = language == "zh-TW";
    // In Chinese the path sits between the copy lead and "不是文件" (or "不是檔案").
    return chinese_lead(label, CopyStep::Copy, traditional) + path +
           (traditional ? " 不是檔案" : " 不是文件");
  }
  std::string name(label);
  // Only an ASCII lowercase first letter is raised: "photo" gives "Photo source is not a file:
  // /p", while "Vimbrel" stays as it is.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " source is not a file: " + path;
}

std::string copy_failure(const std::string& language, std::string_view label, CopyStep step,
                         int errnum) {
  // The reason is the shell's own wording in every language, never the system's text.
  const std::string reason = error_reason(language, errnum);
  if (is_chinese(language)) return chinese_lead(label, step, language == "zh-TW") + reason;
  return "Could not create " + std::string(label) +
         (step == CopyStep::Folder ? " edit directory: " : " edit copy: ") + reason;
}

std::string editor_end(const std::string& language, EditorEnd how, int number,
                       const std::string& printed) {
  // number is the exit status or the signal, and it is not shown for AtOnce.
  const std::string n = std::to_string(number);
  std::string text;
  if (language == "zh-CN") {
    text = how == EditorEnd::Status   ? "编辑器已退出，状态码 " + n
           : how == EditorEnd::Signal ? "编辑器被信号 " + n + " 终止"
                                      : std::string("编辑器立即结束了");
  } else if (language == "zh-TW") {
    text = how == EditorEnd::Status   ? "編輯器已結束，狀態碼 " + n
           : how == EditorEnd::Signal ? "編輯器被訊號 " + n + " 終止"
                                      : std::string("編輯器立即結束了");
  } else {
    text = how == EditorEnd::Status   ? "the editor exited with status " + n
           : how == EditorEnd::Signal ? "the editor was ended by signal " + n
                                      : std::string("the editor ended at once");
  }
  // What the editor printed is appended after a colon, a full-width one in Chinese; nothing is
  // added when it is empty.
  if (!printed.empty()) text += (is_chinese(language) ? "：" : ": ") + printed;
  return text;
}

std::string start_failure(const std::string& language, int errnum, const std::string& system_text) {
  // English keeps the system's text as given; Chinese words the error number from the table, so an
  // unlisted number shows as "系统错误 N" or "系統錯誤 N".
  if (!is_chinese(language)) return system_text;
  return error_reason(language, errnum);
}

std::string open_failure(const std::string& language, std::string_view editor,
                         const std::string& why) {
  if (language == "zh-CN") return "无法在 " + std::string(editor) + " 中打开编辑副本：" + why;
  if (language == "zh-TW") return "無法在 " + std::string(editor) + " 中開啟編輯副本：" + why;
  return "Could not open the edit copy in " + std::string(editor) + ": " + why;
}

std::string default_app_open_failure(const std::string& language, std::string_view noun,
                                     const std::string& why) {
  // The noun goes through chinese_label, so "photo" reads "默认照片应用", and any other noun is padded
  // with spaces.
  if (language == "zh-CN")
    return "无法在默认" + chinese_label(noun, false) + "应用中打开编辑副本：" + why;
  if (language == "zh-TW") {
    return "無法在預設" + chinese_label(noun, true) + "應用程式中開啟編輯副本：" + why;
  }
  return "Could not open the edit copy in the default " + std::string(noun) + " app: " + why;
}

std::string editor_gone(const std::string& language, std::string_view noun) {
  // The noun is worded the same way, so "video" gives "所选的视频编辑器不可用".
  if (language == "zh-CN") return "所选的" + chinese_label(noun, false) + "编辑器不可用";
  if (language == "zh-TW") return "所選的" + chinese_label(noun, true) + "編輯器無法使用";
  return "The selected " + std::string(noun) + " editor is not available";
}

std::string editor_changed(const std::string& language, std::string_view noun) {
  if (language == "zh-CN")
    return "所选的" + chinese_label(noun, false) + "编辑器已更改，请重新选择";
  if (language == "zh-TW") return "所選的" + chinese_label(noun, true) + "編輯器已變更，請重新選擇";
  return "The selected " + std::string(noun) + " editor changed. Select it again";
}

std::string space_refusal(const std::string& language, std::string_view label,
                          const std::string& folder, const SpaceShortfall& shortfall) {
  if (language == "zh-CN") return chinese(label, folder, shortfall, false);
  if (language == "zh-TW") return chinese(label, folder, shortfall, true);
  // Any language other than the two Chinese codes, an empty one included, gets the English
  // sentence.
  return english(label, folder, shortfall);
}

}  // namespace tovrin::editing
