// What the system account refuses in the data folder, and which names there
// are the product's: the pure rules, everywhere.
#include <gtest/gtest.h>

#include <string>

#include "shared/DataFolderNames.h"
#include "shared/TrustedFolderRules.h"

namespace velm {
namespace {

// Cuts each wide unit to one char, which is enough for the ASCII texts printed in failure
// messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

constexpr wchar_t kFolder[] = L"C:\\Users\\Public\\Documents\\Velmora";

// Facts of an accepted data folder: a real folder with one link, owned by Administrators, whose
// final path is kFolder behind the long-path prefix.
EntryFacts TrustedFolderFacts() {
  return {.folder = true, .reparsePoint = false, .links = 1, .owner = EntryOwner::Administrators,
          .finalPath = L"\\\\?\\C:\\Users\\Public\\Documents\\Velmora"};
}

TEST(TrustedFolderRules, TheDataFolderIsRefusedWhenItIsALinkOwnedByAUserOrLeadsElsewhere) {
  // Copies the accepted facts and applies one change, so each case differs from the accepted
  // folder by a single fact.
  const auto with = [](auto change) {
    EntryFacts facts = TrustedFolderFacts();
    change(facts);
    return facts;
  };
  const struct {
    const char* what;
    EntryFacts facts;
    const wchar_t* refusal;  // part of the text; nullptr: accepted
  } cases[] = {
      {"ours", TrustedFolderFacts(), nullptr},
      {"owned by the system", with([](EntryFacts& f) { f.owner = EntryOwner::System; }), nullptr},
      {"owned by the installing administrator", with([](EntryFacts& f) { f.owner = EntryOwner::RunningAccount; }),
       nullptr},
      {"another case, a trailing backslash", with([](EntryFacts& f) { f.finalPath = L"\\\\?\\c:\\users\\public\\DOCUMENTS\\velmora\\"; }),
       nullptr},
      {"a junction", with([](EntryFacts& f) { f.reparsePoint = true; }), L"is a link (reparse point)"},
      {"a link the system followed", with([](EntryFacts& f) { f.finalPath = L"\\\\?\\C:\\Windows\\victim"; }),
       L"leads to \"C:\\Windows\\victim\""},
      {"a user's folder", with([](EntryFacts& f) { f.owner = EntryOwner::Other; }), L"owned by another user"},
      {"an owner that cannot be read", with([](EntryFacts& f) { f.owner = EntryOwner::Unknown; }),
       L"owner that cannot be read"},
      {"a file", with([](EntryFacts& f) { f.folder = false; }), L"is not a folder"},
      {"no final path", with([](EntryFacts& f) { f.finalPath.clear(); }), L"leads to"},
  };
  // An accepted case must give an empty refusal; a refused one must contain its fragment.
  for (const auto& c : cases) {
    const std::wstring refusal = FolderRefusal(c.facts, kFolder);
    if (c.refusal == nullptr) {
      EXPECT_EQ(refusal, L"") << c.what;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::wstring::npos) << c.what << ": " << Narrow(refusal);
      // Position 0 means every refusal begins by naming the folder as it was given, whatever the
      // refused fact.
      EXPECT_EQ(refusal.find(L"The data folder \"C:\\Users\\Public\\Documents\\Velmora\""), 0u) << c.what;
    }
  }
}

TEST(TrustedFolderRules, AFileIsRefusedWhenItIsALinkOrAFolderAndWrittenIntoOnlyWithOneName) {
  const std::wstring path = std::wstring(kFolder) + L"\\database.db";
  // Only the final path is set, to the file's own path behind the long-path prefix. Other facts
  // keep EntryFacts' defaults, which the accepted cases below show are acceptable for every use.
  const EntryFacts file{.finalPath = L"\\\\?\\" + path};
  const auto with = [&](auto change) {
    EntryFacts facts = file;
    change(facts);
    return facts;
  };
  // A second hard link is refused only for WriteInto; reading or replacing such a file is
  // accepted.
  const EntryFacts twoNames = with([](EntryFacts& f) { f.links = 2; });
  const struct {
    const char* what;
    EntryFacts facts;
    FileUse use;
    const wchar_t* refusal;
  } cases[] = {
      {"read", file, FileUse::Read, nullptr},
      {"replaced", file, FileUse::Replace, nullptr},
      {"deleted", file, FileUse::Delete, nullptr},
      {"written into", file, FileUse::WriteInto, nullptr},
      {"a second hard link, read", twoNames, FileUse::Read, nullptr},
      {"a second hard link, replaced", twoNames, FileUse::Replace, nullptr},
      {"a second hard link, written into", twoNames, FileUse::WriteInto, L"has 2 hard links"},
      {"a symbolic link, deleted", with([](EntryFacts& f) { f.reparsePoint = true; }), FileUse::Delete,
       L"is a link (reparse point)"},
      {"a link the system followed, read", with([](EntryFacts& f) { f.finalPath = L"\\\\?\\C:\\Windows\\win.ini"; }),
       FileUse::Read, L"leads to \"C:\\Windows\\win.ini\""},
      {"a folder, deleted", with([](EntryFacts& f) { f.folder = true; }), FileUse::Delete, L"is a folder"},
  };
  for (const auto& c : cases) {
    // A file's refusal depends on its intended use as well as on its facts.
    const std::wstring refusal = FileRefusal(c.facts, path, c.use);
    if (c.refusal == nullptr)
      EXPECT_EQ(refusal, L"") << c.what;
    else
      EXPECT_NE(refusal.find(c.refusal), std::wstring::npos) << c.what << ": " << Narrow(refusal);
  }
}

// The long-path and UNC prefixes, slash direction, letter case and a trailing backslash do not
// matter. Velmora2 against Velmora shows that a prefix match is not enough, and an empty path does
// not match.
TEST(TrustedFolderRules, SamePathLeavesOutTheLongPathPrefixAndLetterCase) {
  EXPECT_TRUE(SamePath(L"\\\\?\\C:\\Data\\Velmora", L"C:\\Data\\Velmora\\"));
  EXPECT_TRUE(SamePath(L"\\\\?\\UNC\\server\\share\\Velmora", L"\\\\server\\share\\Velmora"));
  EXPECT_TRUE(SamePath(L"C:/Data/velmora", L"C:\\DATA\\Velmora"));
  EXPECT_FALSE(SamePath(L"\\\\?\\C:\\Data\\Velmora2", L"C:\\Data\\Velmora"));
  EXPECT_FALSE(SamePath(L"\\\\?\\D:\\Data\\Velmora", L"C:\\Data\\Velmora"));
  EXPECT_FALSE(SamePath(L"", L"C:\\Data\\Velmora"));
}

// Product names compare without letter case. A writer's temp name adds two dot-separated numbers
// and .tmp, as in settings.dat.4120.17.tmp, while a single number, an empty number or a letter is
// refused.
TEST(DataFolderNames, EveryFileTheProductMakesAndNothingElse) {
  // The staged signature may carry one number pair, and its temp name two pairs, but a bare .tmp
  // or one number is refused. An update download needs two hyphen-separated numbers before .part,
  // with nothing after.
  const struct {
    const wchar_t* name;
    bool product;
  } cases[] = {
      {L"settings.dat", true},
      {L"Settings.DAT", true},
      {L"settings.dat.unreadable", true},
      {L"database.db", true},
      {L"database.db.sig", true},
      {L"db_backup.db", true},
      {L"db_unpacked.dat", true},
      {L"database.db_decrypted.dat", true},
      {L"database.db.sig-new", true},
      {L"database.db.sig-new.412.3", true},
      {L"database.db.sig-new.412.3.tmp", true},
      {L"database.db.sig-new.412.3.412.4.tmp", true},
      {L"database.db.sig-new.tmp", false},
      {L"database.db.sig-new.412", false},
      {L"database.db.sig-new.412.x", false},
      {L"settings.dat.4120.17.tmp", true},
      {L"database.db.88.1.tmp", true},
      {L"database.db.sig.88.1.tmp", true},
      {L"db_backup.db.88.2.tmp", true},
      {L"settings.dat.unreadable.9.9.tmp", true},
      {L"settings.dat.1.tmp", false},
      {L"settings.dat..1.tmp", false},
      {L"settings.dat.a.1.tmp", false},
      {L"notes.txt.1.2.tmp", false},
      {L"~velm-update-4120-1.part", true},
      {L"~VELM-UPDATE-4120-12.PART", true},
      {L"~velm-update-4120.part", false},
      {L"~velm-update--1.part", false},
      {L"~velm-update-1-2.part.txt", false},
      {L"settings.dat.bak", false},
      {L"settings.dat2", false},
      {L"database", false},
      {L"notes.txt", false},
      {L"desktop.ini", false},
      {L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProductDataFile(c.name), c.product) << Narrow(c.name);
}

// A staged signature is database.db.sig-new alone or with one dot-separated number pair, in any
// letter case. Its writer's temp name, ending in .tmp, is recognised by IsStagedSignatureTempName
// instead.
TEST(DataFolderNames, StagedSignaturesOfEveryRun) {
  EXPECT_TRUE(IsStagedSignatureName(L"database.db.sig-new"));
  EXPECT_TRUE(IsStagedSignatureName(L"DATABASE.DB.SIG-NEW.12.1"));
  EXPECT_FALSE(IsStagedSignatureName(L"database.db.sig-new.12.1.tmp")) << "a writer's temp file, not a signature";
  EXPECT_FALSE(IsStagedSignatureName(L"database.db.sig"));
  EXPECT_FALSE(IsStagedSignatureName(L"database.db.sig-new2"));
  EXPECT_TRUE(IsStagedSignatureTempName(L"database.db.sig-new.12.1.tmp"));
  EXPECT_TRUE(IsStagedSignatureTempName(L"database.db.sig-new.12.1.3.4.tmp"));
  EXPECT_FALSE(IsStagedSignatureTempName(L"database.db.sig-new.12.1"));
  // The numbers must be digits, and the base must be the staged name, not database.db.sig.
  EXPECT_FALSE(IsStagedSignatureTempName(L"database.db.sig-new.x.1.tmp"));
  EXPECT_FALSE(IsStagedSignatureTempName(L"database.db.sig.12.1.tmp"));
}

}  // namespace
}  // namespace velm
