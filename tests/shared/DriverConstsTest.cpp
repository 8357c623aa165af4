/*
 * Checks that ControlCodeName knows exactly the product's control codes, and that
 * ProcessActionRecord has a fixed, packed little-endian byte layout.
 */
#include "shared/DriverConsts.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

TEST(DriverConsts, NamesEveryProductCodeAndNothingElse) {
  EXPECT_EQ(ControlCodeName(0x00226A94), "IOCTL_REGISTER_PROCESS");
  EXPECT_EQ(ControlCodeName(0x00222A80), "IOCTL_GIVE_DATA");
  EXPECT_EQ(ControlCodeName(0x00226AA0), "IOCTL_DEBUG_OFF");
  // Functions 0xAA3, 0xAA4 and 0xAA6 belong to no deliverable.
  for (uint32_t function : {0xAA3u, 0xAA4u, 0xAA6u})
    EXPECT_TRUE(ControlCodeName(ControlCode(0x22, function, 0, 1)).empty());
}

TEST(DriverConsts, RecordLayoutIsFixed) {
  ProcessActionRecord r{0x11223344, 0xC1, 0};
  auto* bytes = reinterpret_cast<const unsigned char*>(&r);
  EXPECT_EQ(bytes[0], 0x44);  // little-endian, packed
  EXPECT_EQ(bytes[4], 0xC1);
  // Reserved starts at byte 8, after the 4-byte process id at 0 and the action kind at 4.
  EXPECT_EQ(offsetof(ProcessActionRecord, Reserved), 8u);
}

}  // namespace
}  // namespace velm
