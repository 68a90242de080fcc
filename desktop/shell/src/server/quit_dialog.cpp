/*
 * Picks the quit confirmation's title and message by language tag. The exact tags "zh-CN" and
 * "zh-TW" get their own texts, and any other tag falls back to English, the empty tag included.
 * The parameterless pair reads app::current_language() on every call, so the next dialog reflects
 * a language change.
 */
#include "server/quit_dialog.hpp"

#include "app/language.hpp"

namespace tovrin::server {

std::string quit_dialog_title_for(const std::string& language) {
  if (language == "zh-CN") return "退出 Tovrin Sync AI？";
  if (language == "zh-TW") return "結束 Tovrin Sync AI？";
  // Any tag that is not an exact match lands here, such as "zh" or "en-US".
  return "Quit Tovrin Sync AI?";
}

std::string quit_dialog_message_for(const std::string& language) {
  if (language == "zh-CN") {
    return "这将停止本地 Tovrin Sync AI 服务器和后台文件同步。\n\n"
           "依赖此应用的进行中的工作可能会被中断。\n\n"
           "退出时还会停止正在运行的 Ollama 应用（此应用用它进行设备端 AI 处理），"
           "从而释放 GPU 和系统内存。";
  }
  if (language == "zh-TW") {
    return "這將停止本機 Tovrin Sync AI 伺服器和背景檔案同步。\n\n"
           "依賴此應用程式的進行中工作可能會被中斷。\n\n"
           "結束時也會停止正在執行的 Ollama 應用程式（此應用程式用它進行裝置端 AI 處理），"
           "進而釋放 GPU 和系統記憶體。";
  }
  return "This will stop the local Tovrin Sync AI server and background file sync.\n\n"
         "Any in-progress work that depends on the app may be interrupted.\n\n"
         "Quitting also stops the Ollama app if it is running (this app uses it for on-device "
         "AI), which frees GPU and system memory.";
}

std::string quit_dialog_title() { return quit_dialog_title_for(app::current_language()); }
std::string quit_dialog_message() { return quit_dialog_message_for(app::current_language()); }

}  // namespace tovrin::server
