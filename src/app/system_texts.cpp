// The command tail, environment values, and the date and time as texts. Each
// call asks the host afresh; nothing is kept between calls.
#include "app/system_texts.h"

#include <string>
#include <vector>

#include "host/host.h"
#include "runtime/failure.h"

namespace tlv {

namespace {

// Two decimal digits; the value is brought into 0 to 99 so the text keeps
// its length whatever the clock says.
void AppendTwoDigits(Text& text, int value) {
  value = ((value % 100) + 100) % 100;
  text.push_back(static_cast<char>('0' + value / 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

Text CommandTail(Host& host) {
  Text tail;
  bool first = true;
  for (const std::string& argument : host.Arguments()) {
    if (!first) tail.push_back(' ');
    tail += argument;
    first = false;
  }

  std::size_t position = 0;
  while (position < tail.size() && tail[position] == ' ') ++position;

  Text result;
  for (; position < tail.size(); ++position) {
    char byte = tail[position];
    if (byte == '\r' || byte == '\0') break;
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 32);
    result.push_back(byte);
  }
  // Not cut: a tail that no text can hold is refused as a joined text is.
  if (result.size() > kMaxTextLength) FatalError(kErrIllegalCall);
  return result;
}

Text EnvironmentValue(Host& host, const Text& name) {
  if (name.empty() || name.find(' ') != Text::npos || name.find('=') != Text::npos) {
    FatalError(kErrIllegalCall);
  }
  for (const std::string& entry : host.Environment()) {
    if (entry.empty()) break;  // an empty entry ends the environment
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=') {
      Text value = entry.substr(name.size() + 1);
      std::size_t end = value.find('\0');
      if (end != Text::npos) value.resize(end);
      return value;
    }
  }
  return Text();
}

Text DateText(Host& host) {
  const LocalTime now = host.Now();
  // Years 1980 to 2099 give 19 or 20 as the century; any other year shows its
  // own century digits (2100 as 21, 1979 as 19), so the text is always 10 long.
  const int year = ((now.year % 10000) + 10000) % 10000;
  Text text;
  AppendTwoDigits(text, now.month);
  text.push_back('-');
  AppendTwoDigits(text, now.day);
  text.push_back('-');
  AppendTwoDigits(text, year / 100);
  AppendTwoDigits(text, year % 100);
  return text;
}

Text TimeText(Host& host) {
  const LocalTime now = host.Now();
  int hour = now.hour;
  int minute = now.minute;
  int second = now.second;
  // To the nearest second. The hour is not brought back to 0: in the last
  // half second of the day the time reads 24:00:00, and the date stays.
  if (now.hundredths >= 50) {
    if (++second >= 60) {
      second = 0;
      if (++minute >= 60) {
        minute = 0;
        ++hour;
      }
    }
  }
  Text text;
  AppendTwoDigits(text, hour);
  text.push_back(':');
  AppendTwoDigits(text, minute);
  text.push_back(':');
  AppendTwoDigits(text, second);
  return text;
}

}  // namespace tlv
