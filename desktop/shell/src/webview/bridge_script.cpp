/*
 * Builds the JavaScript the shell runs in its pages. bridge_script splices JSON-quoted values into
 * a fixed script. In the top frame of the app's origin, that script defines a frozen
 * window.__TOVRIN__ holding invoke, listen and the two languages, plus a hidden dispatch function.
 * dispatch_event_script later calls that function to deliver an event to the page's listeners.
 * random_secret makes the per-load secret that the script attaches to every call.
 */
#include "webview/bridge_script.hpp"

#include <nlohmann/json.hpp>
#include <random>

namespace tovrin::webview {

std::string bridge_script(const std::string& secret, const std::string& app_origin,
                          const std::string& language, const std::string& system_language) {
  // Kept tiny and frozen: the page gets invoke/listen and the two languages, nothing else.
  std::string s = R"JS((function () {
  if (window.top !== window || window.__TOVRIN__) return;
  if (location.protocol + '//' + location.host !== )JS";
  s += nlohmann::ordered_json(app_origin).dump();
  s += R"JS() return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.)JS";
  // Joined as a bare property name, so the channel name must stay a plain JavaScript identifier.
  s += kChannelName;
  s += R"JS(;
  if (!handler) return;
  // Taken before any page script runs, so later replacements never see a call.
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var SECRET = )JS";
  // The script later joins the decoded secret into JSON text without escaping, so the secret must
  // hold no quote or backslash; random_secret's hex output never does.
  s += nlohmann::ordered_json(secret).dump();
  s += R"JS(;
  var LANGUAGE = )JS";
  s += nlohmann::ordered_json(language).dump();
  s += R"JS(;
  var SYSTEM_LANGUAGE = )JS";
  s += nlohmann::ordered_json(system_language).dump();
  s += R"JS(;
  var listeners = new Map();
  var nextId = 1;
  function invoke(name, args) {
    var call;
    try {
      call = stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    if (typeof call !== 'string') return Promise.reject('Malformed call');
    // The secret is only ever joined to text here, nothing the page can hook.
    return post('{"secret":"' + SECRET + '","call":' + call + '}').then(function (answer) {
      var r = JSON.parse(answer);
      if (r.ok) return r.value;
      throw r.error;
    });
  }
  function listen(event, handler) {
    event = String(event);
    return invoke('host:event:listen', { event: event }).then(function () {
      var id = nextId++;
      listeners.set(id, { event: event, handler: handler });
      return function () {
        if (!listeners.delete(id)) return;
        invoke('host:event:unlisten', { event: event, id: id }).catch(function () {});
      };
    });
  }
  function dispatch(event, payload) {
    listeners.forEach(function (l) {
      if (l.event !== event) return;
      try { l.handler(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__TOVRIN__', {
    value: Object.freeze({ invoke: invoke, listen: listen, language: LANGUAGE, systemLanguage: SYSTEM_LANGUAGE }),
    writable: false, configurable: false, enumerable: false
  });
  Object.defineProperty(window, '__TOVRIN_DISPATCH__', {
    value: dispatch, writable: false, configurable: false, enumerable: false
  });
})();)JS";
  return s;
}

std::string dispatch_event_script(const std::string& event, const std::string& payload_json) {
  // payload_json goes in as written and must already be valid JSON. On a page without the bridge
  // the && short-circuits, so the script does nothing.
  return "window.__TOVRIN_DISPATCH__ && window.__TOVRIN_DISPATCH__(" +
         nlohmann::ordered_json(event).dump() + ", " + payload_json + ");";
}

std::string random_secret() {
  unsigned char bytes[16] = {};
  std::random_device rd;  // the system's random source on our platforms
  // Each rd() call gives an unsigned int, and the cast keeps only its low 8 bits, so every byte
  // costs one draw.
  for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High nibble first, so byte 0xA7 becomes "a7"; 16 bytes give 32 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

}  // namespace tovrin::webview
