// Entry-name compression: the two dictionaries, the item codes and the
// checked decoder.
#include "archive/file_name_compressor.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "archive/data_fat_component.h"
#include "core/file_utils.h"
#include "platform/errors.h"
#include "platform/text_encoding.h"

namespace xan {
namespace {

// Folder names in code order. Archives in the field hold these codes:
// never reorder, insert or remove.
// clang-format off
constexpr std::array<std::string_view, TFullFileNameCompressor::kFolderCount> kFolderNames = {
    "DATA", "ZZGEN", "ZZGEN_0", "DIALOGUES", "XFILES3", "CARTES", "UK", "FR", "DE", "CUTSCENE",
    "BATIMENTS", "IMTEXTURE", "SKY", "ARENE128", "ZZGEN_1", "SKY2", "UNITES", "FONTS", "TERRIEN",
    "OBJETS3D", "MONDES", "MAGICIEN", "SON", "NEWSON2", "GALACTIQUE", "ZZGEN_999",
    "NEWGT_RMTEXTURE", "ACKNO", "SKY1", "MAPGALGAL_TERRIEN", "MAPARCHIPEL_TERRIEN", "CUT SCENES",
    "MAPTUTORIAL_TERRIEN", "MAPARCHIPEL_MAGIC", "MAPJUNGLE_TERRIEN", "MAPCAPITAL_TERRIEN",
    "MAPCAPITAL_MAGIC", "DEBUG", "MAPSTROGG_TERRIEN", "MAPMP_DB1", "EFFETMAP", "CHOIX_0",
    "KARRAGAN", "MAPVULNERIE_TERRIEN", "DATALIGHT", "MAPSTROGG_GALAC", "MAPJUNGLE_GALAC",
    "MAPARCHIPEL_GALAC", "MAPCAPITAL_GALAC", "MAPVULNERIE_MAGIC", "VEHICULETERRIEN", "JUNGLE",
    "DESERT", "MAPGALGAL_GALAC", "MAPGALGAL_MAGIC", "MAPSTROGG_MAGIC", "INTERFACE", "MAPTESTMP",
    "MAPVULNERIE_GALAC", "MAPJUNGLE_MAGIC", "MAPTEST4MP", "ANIMOUTGAME", "MINIGROUPS", "SYSTEM6",
    "ARCHIPEL", "CURSOR", "VULNERIE", "MAPCUTSCENE", "GLACE", "ZZDECOUPE", "TEXTUREANIMATION",
    "PROTAGONISTES", "IMPACT_BLANCHE_SMALL", "EFFETS", "OUTGAME", "TROOPER", "TUTORIEL",
    "MAXIMIX", "SNIPER", "9", "2", "MAPSIMPLE02", "7", "6", "CYBORG", "8", "3", "5", "1", "4",
    "IMPACT30", "ERAS20", "FARGASS", "ERAS15", "MAPUNITESDEATHBOWL", "EFFET", "ZORG", "BAZOOKA",
    "XANTEXTUREGROUPERDATA", "INFOTEXTUREGROUPER", "IMPACTVERT@40", "IMPACTVERT@20",
    "IMPACT_NOIR_SMALL", "DRAGON", "COMMANDO", "ERAS_VERT_SMALL", "ERAS_ROUGE_VERYSMALL",
    "PREDATOR", "MENU", "INTERFACE2D", "CUTSCENEBD", "BURP", "TARENTULA", "GARDE", "DORKIN",
    "IT", "DROPZONE", "ARIAL@18", "CAPITAL", "MAPTESTPLATE4MP", "NATURE", "TYPEWARRIOR",
    "ERAS_VERT_BIG", "IMPACT_BLANC_BIG", "NEWSON", "SERVANTMANA", "EFFETUNITES",
    "ERAS_JAUNE_SMALL", "POWERUP", "ERAS_BLANC_VERYSMALL", "ERAS_BLANC_SMALL", "SANG",
    "TEXTURESFOULEBLOC1", "TEMPLATE", "ABRAMS", "ARCHER", "FOULE", "ICONESUNITES", "BOUTON",
    "ALTAR", "FLAMMEUR", "NEWFIRE", "CONTINUE", "AILEDEMON", "GRIMTEST", "EFFETGRAPHIQUES",
    "ELFE", "PINGOUIN", "SERVANT", "FATBURP", "ABEILLE", "FRUCTIGUSUS", "RESEAU",
    "IMPACT_NOIR_BIG", "MONDE_GLACE", "HUEY", "TEXDETAIL", "NEWTILES", "BIG", "CYBEE", "STING",
    "BLAST3D", "EXPLOSIONS", "AUTRE", "MUSIC", "M113", "ICONESSORTS", "SMALL", "RESSOURCES",
    "ELECTRIC", "CHOPPER", "HARDWARE", "DEFAULTQVL", "DECORS", "MAP", "MAPBW", "FOULEC",
    "ICONES3D", "SMOKE", "CURSORDOWNLEFT", "CURSORUP", "CURSORLEFT", "CURSORDOWNRIGHT",
    "CURSORUPLEFT", "ARENE", "CURSORDOWN", "CURSORUPRIGHT", "CURSORRIGHT", "GLOBALPARAM",
    "MONDE_JUNGLE", "MENUTEMPLATE", "ICONESPROTAGONISTES", "CURSORMOVECARRE", "ECLAT",
    "CURSORMOVELIGNE", "OBJECTIF", "CHAMBELLAN", "STICKERS", "EXPLOSIONG", "FANTASTIQUE", "SNOW",
    "JOKER", "LOAD", "BLAST3DAKIRA", "SHINE", "MODE", "UPDOWN", "OISEAU", "DEBRIS", "_EXPLOSION",
    "DIVERS", "CURSORUTILISATION", "COMMUNCARTES", "CURSORDECHARGER", "FEU", "EFFETSONS", "MID",
    "CAMERASARENE", "STAT", "DUEL", "CURSORPLANCHER", "FLUSHT", "TEAM PLAY", "LAVE", "NEWGAME",
    "CURSORPOINTEUR", "CURSORINTERDICTION", "PRINCESSE", "CREDITS", "ANAX", "FLOCON", "RANK",
    "BLOUP_BLOUP", "MINIMAP", "REGENT", "CURSORACTIONROUGE", "INTERFACERESEAU",
    "CURSORACTIONJAUNE", "DEATHBOWL", "DEFENSIF", "ENVMAP", "CURSORACTIONVERT", "MAPJUNGLE_MP",
    "SPECIALAPTITUDE", "CONTINUEGAME", "SAVE", "MAGIE", "HEAL", "_TEMPLATE", "TIR",
    "COMMUNTERRIEN", "PARAMETRESEMANTIQUES", "IMPACTSSOL", "BOUTON_FIN", "DECORSCUTSCENES", "3D",
    "FEUILLES", "TRAINE", "GLACEMAGO", "IMPACT", "PORTRAITTARVOLIEN", "MAPGALGAL_OPIO",
    "HOSTONLY", "MAPGALGAL_DOCTRINE", "MAPLUNE_TERRIEN", "EFFETTABLE", "GALACTIC", "SYSTEM",
    "FORALL", "UTIL", "ECRANPRINCIPAL", "MAPSTROGG_MAGIC_NEW", "POWERUPS", "FREE FOR ALL",
    "CONFIGDEFAULT", "IAUNITES", "RMTEXTURE2", "CHOOSETARVOLIAN", "DIALOGBOX", "DICOETRANGER",
    "SHOWMESSAGE", "LASER", "DOUILLE", "PLAYERINFO", "BLAST", "BLIPS", "VIGNETTES",
    "MAPMISSION1", "MAPDEMO", "MAPVEK", "MAPNIOUBIE", "TEAM2", "TARVOLIENS", "MAPOLMEX", "TEAM1",
    "MAPVEK_MP", "DEFAULT", "BOUTON_MAP", "MICROPARTICULES", "MAPTESTPLATEAU", "CHARGE",
    "VIGNETTE", "MAPTESTBASE", "XFILES", "VEGETATION", "ARBRE", "FORMS", "MENUECHAP", "MORT",
    "MISSILE", "MAPSIMPLE01", "CURSORRALLYPOINT", "INTRO", "MAPTOV", "COMMUNGALACTIQUE",
    "PLAYER", "EFFETCLICK", "ICONES", "TUTORIEL_SOLS", "TUTORIEL_ROCHE", "HELICOPTERE", "GREEN",
    "GAMEPLAY", "TUTORIEL_HERBE", "DESERT_SABLE1", "JUNGLE_ROCHE", "ARCHIPEL_ROCHE", "INPUT",
    "TUTORIEL_BLANK", "_IAMICRO", "ARCHIPEL_CORAIL", "EFFETMINIMAP", "EAU", "VIRTUAL_DATA",
    "VULNERIE_HERBE", "VULNERIE_SOL_CRAQUE", "VULNERIE_SOL", "VULNERIE_ROCHE", "ETOILE", "2D",
    "GALGAL_ROCHE", "DESERT_SABLE2", "GALGAL_NEIGE", "DESERT_SABLE4", "DESERT_SABLE3",
    "GALGAL_GLACE", "MOUSE", "SELECTION", "ROCHE", "MUR", "BLACK", "MENUEFFET", "MODEDEMO",
    "BLUE", "README", "RED", "BLANK", "QUITGAME", "NEIGEVERTICAL", "NEIGE", "PAUSE",
    "NEPASEDITER", "CAPITAL_SOL", "JUNGLEGALAC_ROCHE", "JUNGLE_VEGET", "JUNGLEGALAC_SOL2",
    "JUNGLEGALAC_SOL", "TEST2", "JUNGLE_SAND", "JUNGLE_TERRE", "ARCHIPEL_SABLE1", "SPAWNZONE",
    "COMMUN", "CHATBOX", "MAPPROHIB01", "JUNGLEGALAC_VEGET", "ARCHIPEL_SABLE2", "COMMUNALIEN",
    "LOADING",
};
// clang-format on

// Extensions in the order of the locale's caseless sort, which is their code order.
// clang-format off
constexpr std::array<std::string_view, TFullFileNameCompressor::kExtensionCount> kExtensionNames = {
    "AQVLBIN", "ASE2QVLBIN", "B32", "BB",  "BMP2",       "D3DC", "EXIST", "IFF", "INFO", "MB16",
    "MBP",     "NEU2",       "OGG", "QVLBIN", "RTF", "SENTINELLE", "SIN", "TGA", "TXT",  "WAV"};
// clang-format on

// Positions past this need more than the three-byte code.
constexpr int kMaxCodedPosition = 252 * 252;

using TPositionMap = std::unordered_map<std::string_view, int>;

// Each name maps to its index in the array, so a name's code comes straight from the lookup; the
// keys are views into the constexpr arrays, which live for the whole program. emplace keeps the
// first index should a name appear twice.
TPositionMap MakePositionMap(std::span<const std::string_view> names) {
  TPositionMap map;
  map.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
  return map;
}

// The dictionaries hold upper-case names, so the name is upper-cased before the lookup: "data" and
// "Data" both find "DATA" at 0. The upper-cased copy only needs to live for the find.
int PositionIn(const TPositionMap& map, std::string_view name) {
  const std::string upper = UpperAscii(name);
  const auto found = map.find(upper);
  return found == map.end() ? -1 : found->second;
}

// Marked [[noreturn]] so that callers on a refusal path need no return after calling it.
[[noreturn]] void RefuseName(std::string_view name) {
  throw ECallerError("Nom d'entr\xE9"
                     "e impossible \xE0 stocker dans une archive : \"" +
                     std::string(name) + "\".");  // Nom d'entrée impossible à stocker ...
}

// Worked codes: position 0 gives byte 1 and 251 gives 252; 300 gives 253, 300 % 252 + 1 = 49, 300
// / 252 + 1 = 2, which the reader turns back into (49 - 1) + 252 * (2 - 1) = 300. No byte written
// here is ever 0, since each is at least 1. The static_assert ties every folder position to a code
// this function can write.
void AppendItemCode(std::string& out, int position, std::string_view name) {
  static_assert(TFullFileNameCompressor::kFolderCount <= kMaxCodedPosition);
  if (position < 0) {
    out.push_back(static_cast<char>(TFullFileNameCompressor::kLiteral));
    out.append(name);
    out.push_back(static_cast<char>(TFullFileNameCompressor::kLiteral));
  } else if (position <= 251) {
    out.push_back(static_cast<char>(position + 1));
  } else {
    out.push_back(static_cast<char>(TFullFileNameCompressor::kLongCode));
    out.push_back(static_cast<char>(position % 252 + 1));
    out.push_back(static_cast<char>(position / 252 + 1));
  }
}

// False when a folder name spelt out holds the closing byte.
bool AppendFolderCodes(std::string& out, const std::vector<std::string>& folders) {
  // Folders go out in path order, one item each. A spelt-out name holding 255 would close its
  // literal early when read back, so it is refused; dictionary names are only checked by position,
  // so a name found there is written as its code whatever its bytes.
  for (const std::string& folder : folders) {
    const int position = TFullFileNameCompressor::FolderPosition(folder);
    if (position < 0 && folder.find('\xFF') != std::string::npos) return false;
    AppendItemCode(out, position, folder);
  }
  // An empty folder list writes nothing and still succeeds.
  return true;
}

// Walks a compressed text, handing each piece to the sink:
// Folder(name), BaseName(bytes), Extension(name). Every read is checked.
class TCompressedNameReader {
 public:
  // Only a view is kept, so the text must outlive the reader; `at_` is the read offset that every
  // step advances.
  explicit TCompressedNameReader(std::string_view text) : text_(text) {}

  template <class Sink>
  void Read(Sink& sink) {
    // A valid text is never empty and never holds a zero byte, so both are refused before anything
    // is handed to the sink.
    if (text_.empty()) Fail("nom vide");
    if (text_.find('\0') != std::string_view::npos) Fail("octet nul");
    // With zero bytes already refused, every byte other than 254 starts a folder item here,
    // including 253 and 255.
    while (at_ < text_.size() && IsItemStart(Byte(at_))) {
      sink.Folder(ReadItem(kFolderNames, "code de dossier"));
    }
    // Text that ends inside the folder codes fails here as well, because at_ has reached the end.
    if (at_ == text_.size() || Byte(at_) != TFullFileNameCompressor::kSeparator) {
      Fail("s\xE9parateur 254 attendu apr\xE8s les dossiers");  // séparateur ... après
    }
    ++at_;
    // The base name is raw bytes up to the next 254, so it may hold 253 or 255 bytes, and it may
    // be empty when two separators are adjacent.
    const size_t base_end = text_.find(static_cast<char>(TFullFileNameCompressor::kSeparator), at_);
    if (base_end == std::string_view::npos) Fail("s\xE9parateur 254 manquant apr\xE8s le nom");
    sink.BaseName(text_.substr(at_, base_end - at_));
    at_ = base_end + 1;
    // After the second separator, only item codes may follow; a third 254 fails as an unexpected
    // byte.
    while (at_ < text_.size()) {
      if (!IsItemStart(Byte(at_))) Fail("octet inattendu parmi les extensions");
      sink.Extension(ReadItem(kExtensionNames, "code d'extension"));
    }
  }

 private:
  static bool IsItemStart(uint8_t byte) { return byte != 0 && byte != TFullFileNameCompressor::kSeparator; }
  uint8_t Byte(size_t at) const { return static_cast<uint8_t>(text_[at]); }

  // For a literal, the returned view points into the compressed text rather than into the
  // dictionary. Only a 255 closes it, so a spelt-out name may hold 254 or 253 bytes.
  std::string_view ReadItem(std::span<const std::string_view> dictionary, const char* what) {
    const uint8_t lead = Byte(at_++);
    if (lead == TFullFileNameCompressor::kLiteral) {
      const size_t end = text_.find(static_cast<char>(TFullFileNameCompressor::kLiteral), at_);
      if (end == std::string_view::npos) Fail("255 fermant manquant");
      const std::string_view name = text_.substr(at_, end - at_);
      at_ = end + 1;
      return name;
    }
    // For a one-byte code, lead 1..252 maps to position 0..251; lead 253 is replaced below by the
    // three-byte form.
    size_t position = static_cast<size_t>(lead - 1);
    if (lead == TFullFileNameCompressor::kLongCode) {
      // at_ is at most the text's size after the lead byte, so this subtraction cannot wrap; a
      // long code cut short fails instead of reading past the text.
      if (text_.size() - at_ < 2) Fail(what);
      const uint8_t low = Byte(at_);
      const uint8_t high = Byte(at_ + 1);
      at_ += 2;
      // A zero byte would turn low - 1 or high - 1 into a huge position, so it is refused before
      // the arithmetic.
      if (low == 0 || high == 0) Fail(what);
      position = static_cast<size_t>(low - 1) + 252 * static_cast<size_t>(high - 1);
    }
    // The same check covers both dictionaries: with 20 extensions, one-byte codes 21..252 and any
    // long code are refused when read as extensions.
    if (position >= dictionary.size()) Fail(what);
    return dictionary[position];
  }

  // The offset given to ECorruptData is at_ at the moment of failure, which may already be past
  // the lead byte of the bad item.
  [[noreturn]] void Fail(const char* what) const {
    throw ECorruptData(std::string("Nom d'entr\xE9"
                                   "e compress\xE9 invalide : ") +
                           what,
                       at_);
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Rebuilds the name from the reader's pieces: codes for DATA and SON, base "X" and extension TXT
// give "DATA\SON\X.TXT".
struct TNameBuilder {
  std::string name;
  void Folder(std::string_view folder) {
    name.append(folder);
    name.push_back('\\');
  }
  void BaseName(std::string_view base) { name.append(base); }
  void Extension(std::string_view extension) {
    name.push_back('.');
    name.append(extension);
  }
};

// Drops every piece, so CheckCompressedName runs exactly the reader's checks without building a
// string.
struct TNameChecker {
  void Folder(std::string_view) {}
  void BaseName(std::string_view) {}
  void Extension(std::string_view) {}
};

// The size test comes first so that substr never asks for more than the text holds.
bool StartsWithCaseless(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CompareTextCaseless(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace

XAN_IMPLEMENT_CLASS(TFullFileNameCompressor)

std::span<const std::string_view> TFullFileNameCompressor::FolderNames() { return kFolderNames; }
std::span<const std::string_view> TFullFileNameCompressor::ExtensionNames() { return kExtensionNames; }

// The map is a function-local static, built once on first use; C++ makes that initialisation
// thread-safe.
int TFullFileNameCompressor::FolderPosition(std::string_view name) {
  static const TPositionMap kMap = MakePositionMap(kFolderNames);
  return PositionIn(kMap, name);
}

int TFullFileNameCompressor::ExtensionPosition(std::string_view name) {
  static const TPositionMap kMap = MakePositionMap(kExtensionNames);
  return PositionIn(kMap, name);
}

// Identical to TryCompressFullName except that a name it cannot carry becomes an ECallerError
// naming it.
std::string TFullFileNameCompressor::CompressFullName(std::string_view name) const {
  std::optional<std::string> compressed = TryCompressFullName(name);
  if (!compressed) RefuseName(name);
  return std::move(*compressed);
}

std::optional<std::string> TFullFileNameCompressor::TryCompressFullName(std::string_view name) const {
  // The layout has no zero byte, so a name holding one can never be carried.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const TSplitPath split = SplitPathIntoFoldersVector(name);
  std::string out;
  out.reserve(name.size() + 4);
  if (!AppendFolderCodes(out, split.folders)) return std::nullopt;
  out.push_back(static_cast<char>(kSeparator));
  const std::string_view file_name = split.file_name;
  // Only the first dot ends the base name; each later dot starts another extension. "A.B.TXT"
  // gives base "A", "B" spelt out as 255 B 255, and TXT at position 18 as byte 19. A trailing dot,
  // as in "X.", yields an empty literal 255 255, which decompresses back to "X.".
  const size_t first_dot = file_name.find('.');
  const std::string_view base = file_name.substr(0, first_dot);
  // A 254 in the base name would end it early when read back, so such a name is refused.
  if (base.find(static_cast<char>(kSeparator)) != std::string_view::npos) return std::nullopt;
  out.append(base);
  out.push_back(static_cast<char>(kSeparator));
  // Without a dot the text ends right after the second separator, which the reader accepts as a
  // name with no extensions.
  if (first_dot == std::string_view::npos) return out;
  std::string_view rest = file_name.substr(first_dot + 1);
  while (true) {
    const size_t dot = rest.find('.');
    const std::string_view extension = rest.substr(0, dot);
    const int position = ExtensionPosition(extension);
    if (position < 0 && extension.find('\xFF') != std::string_view::npos) return std::nullopt;
    AppendItemCode(out, position, extension);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

// No separator is appended, so the result is a plain prefix of the compressed names of entries
// below that folder; for the root it is empty and matches every entry.
std::string TFullFileNameCompressor::CompressFolderPath(std::string_view folder) const {
  const TSplitPath split = SplitFolderIntoFoldersVector(folder);
  std::string out;
  if (!AppendFolderCodes(out, split.folders)) RefuseName(folder);
  return out;
}

std::string TFullFileNameCompressor::DecompressFullName(std::string_view compressed) const {
  TNameBuilder builder;
  builder.name.reserve(compressed.size() * 2);
  // Any ECorruptData from the reader passes straight to the caller, and no partial name is
  // returned.
  TCompressedNameReader(compressed).Read(builder);
  return std::move(builder.name);
}

void TFullFileNameCompressor::CheckCompressedName(std::string_view compressed) {
  TNameChecker checker;
  TCompressedNameReader(compressed).Read(checker);
}

bool TFullFileNameCompressor::IsUnderFolder(std::string_view compressed_folder, const TFileInfo& entry,
                                            std::string& full_name, std::string_view folder) const {
  // The compressed prefix is a quick filter only: codes are bytes, so a
  // caseless comparison can let a foreign folder through (0x61 and 0x41 are
  // two folders), and the full name settles it.
  if (!StartsWithCaseless(entry.FileNameCompressed(), compressed_folder)) return false;
  // The full name is written to the caller's string even when the checks below then return false.
  full_name = DecompressFullName(entry.FileNameCompressed());
  // An empty folder accepts every entry that passed the prefix filter.
  if (folder.empty()) return true;
  // A folder ending in a separator already marks its own boundary, so a caseless prefix test is
  // enough.
  if (IsPathSeparator(folder.back())) return StartsWithCaseless(full_name, folder);
  // Otherwise a backslash must follow the folder's text, so "DATA\SO" does not take in
  // "DATA\SON\X.TXT" and the folder's own name alone does not match.
  return StartsWithCaseless(full_name, folder) && full_name.size() > folder.size() &&
         full_name[folder.size()] == '\\';
}

TFullFileNameCompressor& FileNameCompressor() {
  // Instance() returns null until the singleton is created, which is turned into an ECallerError
  // here instead of a null dereference.
  TFullFileNameCompressor* compressor = TFullFileNameCompressor::Instance();
  if (compressor == nullptr) {
    throw ECallerError("Le compresseur de noms de fichiers n'est pas cr\xE9\xE9.");  // créé
  }
  return *compressor;
}

}  // namespace xan
