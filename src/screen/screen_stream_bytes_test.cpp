// Stream mode with every byte value at every place of a longer text: only
// bytes 10 and 13 change on the way out, and bytes 9 to 13 move the stream
// column as they do in a short text.
#include <gtest/gtest.h>

#include <string>

#include "host/terminal.h"
#include "screen/screen.h"
#include "support/memory_terminal.h"

namespace tlv {
namespace {

TEST(StreamBytesTest, EveryByteAtEveryPlaceOfALongText) {
  for (int b = 0; b < 256; ++b) {
    for (std::size_t at = 0; at < 19; ++at) {
      test::MemoryTerminal terminal;
      Screen screen;
      StartScreen(screen, &terminal, true);
      Text text(19, 'x');
      text[at] = static_cast<char>(b);
      PrintText(screen, text);
      Text want = text;
      int column = 1 + static_cast<int>(text.size());
      if (b == 10 || b == 13) {
        want.replace(at, 1, "\r\n");
        column = static_cast<int>(text.size() - at);
      } else if (b == 11 || b == 12) {
        column = static_cast<int>(text.size() - at);
      } else if (b == 9) {
        column = ((static_cast<int>(at)) / 8 + 1) * 8 + 1 + static_cast<int>(text.size() - at - 1);
      }
      ASSERT_EQ(terminal.output, want) << "byte " << b << " at " << at;
      ASSERT_EQ(screen.streamColumn, column) << "byte " << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tlv
