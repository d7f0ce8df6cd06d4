#pragma once
// Getting work onto the main thread, where every GTK and WebKit call must happen.
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

#include "runtime/one_shot.h"

namespace orvandel::gtk {

// Runs `work` on the main thread: at once when called there, otherwise queued to the event loop.
inline void on_main_thread(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Runs `work` on the main thread and waits for its result.
template <class T>
T on_main_thread_and_wait(std::function<T()> work) {
  auto [tx, rx] = OneShot<T>::make();
  auto sender = std::make_shared<typename OneShot<T>::Sender>(std::move(tx));
  on_main_thread([sender, work = std::move(work)] { sender->send(work()); });
  for (;;) {
    auto got = rx.recv_for(std::chrono::hours(1));
    if (got.status == RecvStatus::Value) return std::move(*got.value);
    if (got.status == RecvStatus::SenderDropped) return T{};
  }
}

}  // namespace orvandel::gtk
