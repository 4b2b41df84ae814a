// Work cut into parts that run side by side: each part but the first on a
// thread of its own, the first on the calling thread.
#pragma once

#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tlv {

// Calls work(part) for every part from 0 to parts - 1 and returns when all
// have returned. A part for which no thread can be had (the system has none
// to give, or no memory for one) runs on the calling thread after the first.
// `work` must not throw, and parts must share nothing they write.
template <typename Work>
void RunInParts(std::size_t parts, const Work& work) {
  std::vector<std::thread> helpers;
  std::size_t started = 1;
  try {
    helpers.reserve(parts > 0 ? parts - 1 : 0);
    for (; started < parts; ++started) helpers.emplace_back([&work, started] { work(started); });
  } catch (const std::exception&) {
    // The parts from `started` on run here.
  }
  if (parts > 0) work(0);
  for (std::size_t part = started; part < parts; ++part) work(part);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace tlv
