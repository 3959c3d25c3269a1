// Map records in memory and the faces clients keep of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mc/connected_clients.h"
#include "mc/level.h"
#include "mc/level_storage.h"
#include "mc/map_data_manager.h"
#include "mc/packet.h"
#include "mc/stored_map.h"
#include "temporary_folder.h"

namespace {

using vellum::testing::TemporaryFolder;

// Everything a record can be changed in, changed.
void scribbleOn(MapItemSavedData& record) {
  record.pixels.fill(0xDEADBEEF);
  record.dirtyForSave = true;
  record.dirtyForClients = true;
  record.locked = true;
  record.scale = 4;
  record.trackedActors.push_back(std::make_shared<MapItemTrackedActor>());
  // The origin, dimension, flags and centre are set through this one call, and each gets a value
  // other than zero or false, so a leftover would show in the next record.
  record.setOrigin(Vec3{1, 2, 3}, 2, DimensionId(1), true, true, BlockPos{4, 5, 6});
}

// Each pass checks a new record for default values and then scribbles on it. If the manager builds
// a record where a dropped one was, anything it forgets to reset turns up as a scribbled value in
// a later pass.
TEST(MapDataManagerTest, RecordMadeInPlaceOfADroppedOneIsFresh) {
  constexpr std::size_t kCapacity = 4;
  MapDataManager manager(kCapacity);
  // With a capacity of 4 this makes maps 1 to 12, enough to replace the first full set twice over.
  for (std::int64_t mapId = 1; mapId <= 3 * static_cast<std::int64_t>(kCapacity); ++mapId) {
    MapItemSavedData& record = manager.createMapSavedData(mapId);
    ASSERT_EQ(record.mapId(), mapId);
    for (std::uint32_t pixel : record.pixels) ASSERT_EQ(pixel, 0u) << "map " << mapId;
    EXPECT_FALSE(record.dirtyForSave || record.dirtyForClients || record.locked);
    EXPECT_EQ(record.scale, 0);
    EXPECT_TRUE(record.trackedActors.empty());
    EXPECT_EQ(record.center().x, 0);
    EXPECT_EQ(record.dimension().raw(), 0);
    // Must come after the checks: it spoils this record for whichever one takes its place.
    scribbleOn(record);
  }
  // Maps 1 to 8 must be gone, since at most 4 of the 12 fit. Of the rest, only the newest, map 12,
  // is looked up below.
  for (std::int64_t mapId = 1; mapId <= 2 * static_cast<std::int64_t>(kCapacity); ++mapId) {
    EXPECT_EQ(manager.findMapSavedData(mapId), nullptr) << "map " << mapId << " was dropped";
  }
  MapItemSavedData* kept = manager.findMapSavedData(3 * kCapacity);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->mapId(), static_cast<std::int64_t>(3 * kCapacity));
  EXPECT_EQ(kept->pixels[0], 0xDEADBEEF) << "the latest record keeps what was written to it";
}

// What save() stores is the record as it is, lock, attribute byte and placement alike.
TEST(MapRecordSaveTest, StoresTheRecordAsItIs) {
  TemporaryFolder folder;
  std::unique_ptr<LevelStorage> storage = LevelStorage::open(folder.path());
  // The two passes differ in each value they set: map 20 is unlocked, at scale 0, in dimension 2,
  // centred on (7, 0, -9); map 21 is locked, at scale 4, in dimension 1, centred on (-7, 0, 9). A
  // constant written in place of a field would fail one of them.
  for (bool locked : {false, true}) {
    MapItemSavedData record(locked ? 21 : 20);
    record.locked = locked;
    record.scale = static_cast<std::int8_t>(locked ? 4 : 0);
    // The four bytes of each colour differ, so a swapped byte order or channel would not compare
    // equal.
    record.pixels.fill(locked ? 0x01020304u : 0xF0E0D0C0u);
    record.setOrigin(Vec3{1, 2, 3}, 0, DimensionId(locked ? 1 : 2), false, false,
                     BlockPos{locked ? -7 : 7, 0, locked ? 9 : -9});
    // Set by hand so that the false expected after save() can only come from save() itself.
    record.dirtyForSave = true;
    record.save(*storage);
    EXPECT_FALSE(record.dirtyForSave);

    // Read back through the storage under the record's own key, then decoded, so the key, the
    // category and the encoding are checked together.
    std::optional<std::string> value = storage->get(storedMapKey(record.mapId()), kMapCategory);
    ASSERT_TRUE(value.has_value()) << record.mapId();
    vellum::Result<StoredMap> stored = decodeStoredMap(*value);
    ASSERT_TRUE(stored.ok()) << stored.status().message();
    SCOPED_TRACE(record.mapId());
    EXPECT_EQ(stored->mapId, record.mapId());
    EXPECT_EQ(stored->locked, locked);
    EXPECT_EQ(stored->scale, record.scale);
    EXPECT_EQ(stored->dimension, locked ? 1 : 2);
    EXPECT_EQ(stored->xCenter, record.center().x);
    EXPECT_EQ(stored->zCenter, record.center().z);
    EXPECT_EQ(stored->pixels,
              std::vector<std::uint32_t>(record.pixels.begin(), record.pixels.end()));
  }
}

// setOrigin() keeps each of its arguments, whichever value it holds.
TEST(MapRecordSaveTest, SetOriginKeepsEveryArgument) {
  for (bool flag : {false, true}) {
    MapItemSavedData record(1);
    // The values differ between arguments and between the two passes, so two arguments stored in
    // each other's place are noticed. The two bools are opposites for the same reason.
    const Vec3 origin{flag ? 1.5f : -2.0f, 3.0f, flag ? 4.0f : 5.0f};
    const BlockPos center{flag ? 6 : -6, 7, flag ? -8 : 8};
    record.setOrigin(origin, flag ? 3 : 1, DimensionId(flag ? 2 : 1), flag, !flag, center);
    SCOPED_TRACE(flag);
    EXPECT_EQ(record.origin(), origin);
    EXPECT_EQ(record.scaleStep(), flag ? 3 : 1);
    EXPECT_EQ(record.dimension().raw(), flag ? 2 : 1);
    EXPECT_EQ(record.isLegacyLevel(), flag);
    EXPECT_EQ(record.isCentered(), !flag);
    EXPECT_EQ(record.center(), center);
  }
}

// Two things live as long as a test: the clients, and the level that packets are built with. Each
// test makes its own records.
class MapClientTest : public ::testing::Test {
 protected:
  // Sends record's face to every client, as the plugin's packet does.
  void send(MapItemSavedData& record) {
    ClientboundMapItemDataPacket packet(&record, *level_);
    clients_.broadcast(packet);
  }

  // The order of these members matters: level_ is built from folder_ and clients_, so it is
  // declared after them, and it is destroyed before them.
  TemporaryFolder folder_;
  ConnectedClients clients_;
  std::unique_ptr<Level> level_ =
      std::make_unique<Level>(LevelStorage::open(folder_.path()), clients_);
};

TEST_F(MapClientTest, KeptFaceIsWhatWasSentNotWhatTheRecordBecameLater) {
  MapClient& first = clients_.connect();
  MapClient& second = clients_.connect();
  MapItemSavedData record(7);
  record.pixels.fill(0x11111111);
  send(record);
  // Changes the record after the packet went out; a client that kept a pointer to the pixels
  // instead of a copy would now see 0x22222222.
  record.pixels.fill(0x22222222);

  for (MapClient* client : {&first, &second}) {
    std::optional<std::vector<std::uint32_t>> face = client->latestFace(7);
    ASSERT_TRUE(face.has_value());
    ASSERT_EQ(face->size(), record.pixels.size());
    EXPECT_EQ(face->front(), 0x11111111u);
    EXPECT_EQ(face->back(), 0x11111111u);
  }
  send(record);
  EXPECT_EQ(second.latestFace(7)->at(100), 0x22222222u) << "a later packet replaces the face";
  // Counts both sends, the one before the change and the one after it.
  EXPECT_EQ(second.packetsReceived(), 2u);
}

TEST_F(MapClientTest, KeepsTheFacesOfTheMostRecentNumbersOnly) {
  MapClient& client = clients_.connect();
  const auto kept = static_cast<std::int64_t>(MapClient::kDefaultFacesKept);
  // Sends one map more than a client keeps, so map 1, the oldest, has to give way and maps 2 to
  // kept + 1 stay.
  for (std::int64_t mapId = 1; mapId <= kept + 1; ++mapId) {
    // The record is gone at the end of each pass, so the faces read after the loop have to be the
    // client's own.
    MapItemSavedData record(mapId);
    record.pixels.fill(static_cast<std::uint32_t>(mapId));
    send(record);
  }
  EXPECT_FALSE(client.latestFace(1).has_value());
  for (std::int64_t mapId = 2; mapId <= kept + 1; ++mapId) {
    ASSERT_TRUE(client.latestFace(mapId).has_value()) << mapId;
    EXPECT_EQ(client.latestFace(mapId)->at(5), static_cast<std::uint32_t>(mapId));
  }
}

}  // namespace
