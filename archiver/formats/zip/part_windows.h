// The 32 KiB before each part of a Deflate stream decoded in parts
// (deflate_parts.h), handed along the chain of trusted parts: the first
// part's window is empty, and a trusted part that ends at the start of
// another gives it its own last bytes, with their marks replaced. The
// chain is followed by whichever thread finds the next link ready (a part
// decoded whose window is known), in one go, so that it waits on no
// thread's wakeup per part; each part then replaces the rest of its marks
// on its own thread. A part the chain passes by (the part before ran past
// its start) is let go.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "archiver/deflate/part_inflater.h"

class PartWindows {
 public:
  static constexpr std::size_t kWindow = PartInflater::kWindow;

  struct Window {
    std::array<std::uint8_t, kWindow> bytes{};
    std::size_t known = 0;  // the last this many are data
  };

  // A part as its decoding left it.
  struct Decoded {
    const PartInflater* decoder = nullptr;
    const std::uint8_t* bytes = nullptr;  // with marks
    std::size_t count = 0;
    // The part it ends at exactly, or none (its output filled up, the
    // data ended or failed).
    std::optional<std::size_t> ends_at;
  };

  explicit PartWindows(std::size_t parts);

  // Part `part` is decoded: follows the chain from it where it is the
  // next link.
  void Add(std::size_t part, const Decoded& decoded);

  // Waits for part's window: nullptr where the part was let go, or where
  // the decoding stops.
  const Window* Wait(std::size_t part);

  // The reader decoded on where part `from` filled up, to the start of
  // part `to`: window is what came before that start.
  void Give(std::size_t from, std::size_t to, const Window& window);

  // Part `part` is handed on: its window is not needed again.
  void Drop(std::size_t part);

  // Wakes every part that waits, for nothing.
  void Stop();

 private:
  enum class State { kWaiting, kReady, kLetGo };

  void FollowLocked();
  void ReadyLocked(std::size_t from, std::size_t to,
                   std::unique_ptr<Window> window);

  std::mutex mutex_;
  // One per part, so that a window wakes only the part that waits for it.
  std::vector<std::condition_variable> changed_;
  std::vector<State> states_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::optional<Decoded>> decoded_;
  std::size_t link_ = 0;  // the chain's next part to follow from
  bool stopped_ = false;
};
