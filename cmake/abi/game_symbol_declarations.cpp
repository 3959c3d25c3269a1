// The game-server declarations the plugin binds by decorated name, as platform/include/mc
// declares them, in a form any target's compiler takes without its standard library or system
// headers: the std templates they name are declared by hand, as the target's library declares
// them (libstdc++ puts basic_string in std::__cxx11, MSVC's library in std). Compiled only by
// cmake/abi/symbol-names, which reads the decorated names clang gives them; symbolNN stands for
// field NN of vellum::binding::SymbolNames (src/platform_binding/symbol_names.h), in its order.
namespace std {
using size_t = decltype(sizeof 0);
template <class Char>
struct char_traits;
template <class T>
class allocator;
template <class Char, class Traits = char_traits<Char>>
class basic_string_view;
using string_view = basic_string_view<char>;
#ifdef VELLUM_LIBSTDCXX
inline namespace __cxx11 {
#endif
template <class Char, class Traits = char_traits<Char>, class Allocator = allocator<Char>>
class basic_string;
#ifdef VELLUM_LIBSTDCXX
}
#endif
using string = basic_string<char>;
template <class Signature>
class function;
}  // namespace std

namespace gsl {
template <class T>
class not_null {
 public:
  not_null(T pointer) : pointer_(pointer) {}

 private:
  T pointer_;
};
}  // namespace gsl

using int64 = __INT64_TYPE__;  // std::int64_t: long on Linux, long long on Windows

struct BlockPos;
struct Vec3 {
  float x, y, z;
};
class Dimension;
template <class Tag, class Raw>
class AutomaticID {
  Raw raw_;
};
using DimensionId = AutomaticID<Dimension, int>;
enum class StorageCategory : int {};
class MapDataManager;
class MapItemSavedData;

class LevelStorage {
 public:
  bool hasKey(std::string_view key, StorageCategory category) const;
  void deleteData(const std::string& key, StorageCategory category);
  void forEachKeyWithPrefix(
      std::string_view prefix, StorageCategory category,
      const std::function<void(std::string_view key, std::string_view value)>& callback) const;
};

class Level {
 public:
  int64 getNewUniqueID();
  MapDataManager& getMapDataManager();
  LevelStorage& getLevelStorage();
};

class MapDataManager {
 public:
  MapItemSavedData& createMapSavedData(const int64& mapId);
};

class MapItemSavedData {
 public:
  void setOrigin(Vec3 origin, int scaleStep, DimensionId dimension, bool isLegacyLevel,
                 bool isCentered, const BlockPos& center);
  void save(LevelStorage& storage);
};

class VanillaDimensions {
 public:
  static const DimensionId& Overworld();
};

class Packet {
 public:
  virtual ~Packet();
  void sendToClients() const;
};

class ClientboundMapItemDataPacket : public Packet {
 public:
  ClientboundMapItemDataPacket(gsl::not_null<MapItemSavedData*> record, Level& level);
  ~ClientboundMapItemDataPacket() override;
};

// NOLINTBEGIN: names the script reads, one per field.
extern "C" {
auto symbol00 = &Level::getNewUniqueID;
auto symbol01 = &Level::getMapDataManager;
auto symbol02 = &Level::getLevelStorage;
auto symbol03 = &MapDataManager::createMapSavedData;
auto symbol04 = &LevelStorage::hasKey;
auto symbol05 = &LevelStorage::deleteData;
auto symbol06 = &LevelStorage::forEachKeyWithPrefix;
auto symbol07 = &MapItemSavedData::save;
auto symbol08 = &MapItemSavedData::setOrigin;
auto symbol09 = &VanillaDimensions::Overworld;
void symbol10(gsl::not_null<MapItemSavedData*> record, Level& level) {
  ClientboundMapItemDataPacket packet(record, level);  // the constructor is its first call
}
void symbol11(ClientboundMapItemDataPacket* packet) {
  packet->ClientboundMapItemDataPacket::~ClientboundMapItemDataPacket();
}
auto symbol12 = &Packet::sendToClients;
}
// NOLINTEND
