// The record's attribute byte and lock, written as the game's own writers do: a change sets both
// change flags, so the record is saved and sent again; no change leaves the flags alone.
#include "maps/record_attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "mc/map_item_saved_data.h"

namespace {

using vellum::lockMap;
using vellum::setAttributeByte;

struct AttributeCase {
  const char* name;
  bool locked;        // the record's lock before
  std::int8_t scale;  // its attribute byte before
  void (*write)(MapItemSavedData&);
  bool changes;  // whether the write changed the record
  bool lockedAfter;
  std::int8_t scaleAfter;
};

void PrintTo(const AttributeCase& c, std::ostream* out) { *out << c.name; }

class RecordAttributesTest : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(RecordAttributesTest, ChangeSetsBothFlagsAndNoChangeLeavesThem) {
  const AttributeCase& c = GetParam();
  MapItemSavedData record(3);
  record.locked = c.locked;
  record.scale = c.scale;
  c.write(record);
  EXPECT_EQ(record.locked, c.lockedAfter);
  EXPECT_EQ(record.scale, c.scaleAfter);
  EXPECT_EQ(record.dirtyForSave, c.changes);
  EXPECT_EQ(record.dirtyForClients, c.changes);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RecordAttributesTest,
    ::testing::Values(
        AttributeCase{"LockUnlocked", false, 0, [](MapItemSavedData& r) { lockMap(r); }, true, true,
                      0},
        AttributeCase{"LockLocked", true, 0, [](MapItemSavedData& r) { lockMap(r); }, false, true,
                      0},
        AttributeCase{"SetOtherByte", false, 0, [](MapItemSavedData& r) { setAttributeByte(r, 4); },
                      true, false, 4},
        AttributeCase{"SetSameByte", false, 4, [](MapItemSavedData& r) { setAttributeByte(r, 4); },
                      false, false, 4},
        AttributeCase{"SetNegativeByte", false, -1,
                      [](MapItemSavedData& r) { setAttributeByte(r, -1); }, false, false, -1},
        AttributeCase{"SetValueWhoseLowByteMatches", false, 4,
                      [](MapItemSavedData& r) { setAttributeByte(r, 260); }, true, false, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A flag already set stays set whatever the write.
TEST(RecordFlagsTest, NeverClearsAFlag) {
  MapItemSavedData record(3);
  record.locked = true;
  record.scale = 4;
  record.dirtyForSave = true;
  record.dirtyForClients = true;
  lockMap(record);
  setAttributeByte(record, 4);
  EXPECT_TRUE(record.dirtyForSave && record.dirtyForClients);
}

}  // namespace
