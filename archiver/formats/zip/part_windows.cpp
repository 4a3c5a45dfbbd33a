/*
 * Passes 32 KiB windows from part to part under one mutex. Parts are added in whatever order they
 * finish; link_ marks the one place where the chain can go on, and FollowLocked moves it as far as
 * the results allow. It halts at a part that names no successor until Give supplies the next
 * window.
 */
#include "archiver/formats/zip/part_windows.h"

#include <algorithm>
#include <cstring>

PartWindows::PartWindows(std::size_t parts)
    : changed_(parts),
      states_(parts, State::kWaiting),
      windows_(parts),
      decoded_(parts) {
  windows_[0] = std::make_unique<Window>();
  states_[0] = State::kReady;
}

// The record is copied but its decoder and bytes are not: both must stay valid until the chain has
// gone past this part, perhaps in another thread's call.
void PartWindows::Add(std::size_t part, const Decoded& decoded) {
  std::lock_guard<std::mutex> lock(mutex_);
  decoded_[part] = decoded;
  FollowLocked();
}

const PartWindows::Window* PartWindows::Wait(std::size_t part) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_[part].wait(lock, [&] {
    return stopped_ || states_[part] != State::kWaiting;
  });
  return !stopped_ && states_[part] == State::kReady ? windows_[part].get()
                                                     : nullptr;
}

void PartWindows::Give(std::size_t from, std::size_t to,
                       const Window& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReadyLocked(from, to, std::make_unique<Window>(window));
  FollowLocked();
}

// Only after the chain has gone on from this part, since FollowLocked still reads the window.
void PartWindows::Drop(std::size_t part) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_[part].reset();
}

void PartWindows::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  for (std::condition_variable& changed : changed_)
    changed.notify_all();
}

// From the next link on, while its part is decoded and ends at another:
// that one's window is the part's last bytes, their marks replaced.
void PartWindows::FollowLocked() {
  while (link_ < decoded_.size() && decoded_[link_] &&
         states_[link_] == State::kReady) {
    const Decoded& decoded = *decoded_[link_];
    if (!decoded.ends_at)
      return;  // the reader goes on from here (Give)
    const Window& before = *windows_[link_];
    auto window = std::make_unique<Window>();
    // A part shorter than the window keeps some of the older bytes: with count 10000, the last
    // 22768 bytes of before move to the front and the part's 10000 follow. From 32768 on, kept is
    // 0.
    std::size_t tail = std::min(decoded.count, kWindow);
    std::size_t kept = kWindow - tail;
    std::memcpy(window->bytes.data(), before.bytes.data() + tail, kept);
    std::memcpy(window->bytes.data() + kept,
                decoded.bytes + decoded.count - tail, tail);
    if (!decoded.decoder->Resolve(decoded.count - tail,
                                  window->bytes.data() + kept, tail,
                                  before.bytes.data(), before.known))
      return;  // a copy from before the data: the part fails
    window->known = std::min(before.known + decoded.count, kWindow);
    ReadyLocked(link_, *decoded.ends_at, std::move(window));
  }
}

// Needs mutex_ held. From 2 to 5, parts 3 and 4 are let go and 5 is ready; a `to` equal to the
// number of parts just ends the chain.
void PartWindows::ReadyLocked(std::size_t from, std::size_t to,
                              std::unique_ptr<Window> window) {
  for (std::size_t part = from + 1; part < to; ++part) {
    states_[part] = State::kLetGo;
    changed_[part].notify_all();
  }
  if (to < states_.size()) {
    windows_[to] = std::move(window);
    states_[to] = State::kReady;
    changed_[to].notify_all();
  }
  link_ = to;
}
