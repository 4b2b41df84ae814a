#include "host/windows_host.h"

#include <gtest/gtest.h>

#include <string>

namespace tlv {
namespace {

TEST(WindowsHost, Placeholder) { SUCCEED(); }

}  // namespace
}  // namespace tlv
