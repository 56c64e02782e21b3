/*
 * Tests MemoryDllLoader and the free load_image_from_memory functions against a hand-built 32-bit
 * DLL image held in a string. TestImage writes the PE headers, section table, export, import and
 * relocation data at fixed offsets, and its helpers turn section RVAs into file offsets so a test
 * can spoil a single field. FakeProcess supplies a PeHost whose callbacks stand in for the
 * process: one known module, two resolvable imports, and a record of entry-point calls and
 * released modules. The loader maps the image into this process, so tests read the results
 * straight from memory at image_base() plus an RVA.
 */
#include "foundation/memory_dll_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace lark {
namespace {

// Preferred base written into the optional header; relocated pointers are checked as offsets from
// it.
constexpr std::uint32_t kImageBase = 0x30000000;

// A small PE32 DLL: headers, .text at 0x1000 and .rdata at 0x2000 holding the
// export directory (two names stored out of table order), one import
// descriptor (by name and by ordinal) and one relocation block.
class TestImage {
 public:
  // The file is 0x800 bytes: 0x200 of headers, then raw .text at 0x200 and raw .rdata at 0x400, of
  // 0x200 and 0x400 bytes.
  std::string bytes = std::string(0x800, '\0');

  TestImage() {
    put16(0, 0x5A4D);
    // Offset 60 holds the offset of the PE signature written at 64, so the file header follows at
    // 68 and the optional header at 88.
    put32(60, 64);
    put32(64, 0x00004550);
    put16(68, 0x014C);  // Machine
    put16(70, 2);       // NumberOfSections
    put16(84, 224);     // SizeOfOptionalHeader
    put16(86, 0x2002);  // executable DLL
    const int opt = 88;
    // Magic for a PE32 optional header; opt + 92 is the count of data directories, which start at
    // opt + 96.
    put16(opt, 0x10B);
    put32(opt + 16, 0x1000);  // AddressOfEntryPoint
    put32(opt + 28, kImageBase);
    put32(opt + 32, 0x1000);  // SectionAlignment
    put32(opt + 36, 0x200);   // FileAlignment
    put32(opt + 56, 0x3000);  // SizeOfImage
    put32(opt + 60, 0x200);   // SizeOfHeaders
    put32(opt + 92, 16);
    // Directory 0 is exports, 1 imports and 5 base relocations; the import size 40 covers one
    // 20-byte descriptor and the zero-filled one after it that ends the list.
    directory(0, 0x2000, 0x100);
    directory(1, 0x2100, 40);
    directory(5, 0x2200, 16);
    // Section headers follow the 224-byte optional header at 312; the .rdata virtual size of 0x300
    // covers the export, import and relocation data.
    section(0, ".text", 0x1000, 0x100, 0x200, 0x200);
    section(1, ".rdata", 0x2000, 0x300, 0x400, 0x400);

    // .text: code bytes, two absolute pointers and one value a 64-bit entry must not touch.
    put32(file(0x1000), 0xC3C3C3C3);
    // These two values are the targets of the HIGHLOW relocations below and must move with the
    // base.
    put32(file(0x1010), kImageBase + 0x1100);
    put32(file(0x1020), kImageBase + 0x2000);
    put32(file(0x1030), 0x11223344);

    // Exports: AttachRes -> function 1 (0x1200), SetWindowAlpha -> function 0 (0x1100).
    put32(file(0x2000 + 16), 1);  // Base
    // NumberOfFunctions and NumberOfNames, followed by the RVAs of the function, name and
    // name-ordinal tables.
    put32(file(0x2000 + 20), 2);
    put32(file(0x2000 + 24), 2);
    put32(file(0x2000 + 28), 0x2040);
    put32(file(0x2000 + 32), 0x2050);
    put32(file(0x2000 + 36), 0x2060);
    put32(file(0x2040), 0x1100);
    put32(file(0x2044), 0x1200);
    // The name table lists AttachRes first, but its string is stored after SetWindowAlpha's; the
    // ordinal table maps name 0 to function index 1 and name 1 to index 0.
    put32(file(0x2050), 0x20A0);
    put32(file(0x2054), 0x2080);
    put16(file(0x2060), 1);
    put16(file(0x2062), 0);
    text(0x2080, "SkinH_SetWindowAlpha");
    text(0x20A0, "SkinH_AttachRes");

    // Imports from user32.dll: MessageBoxA by name, ordinal 5.
    put32(file(0x2100), 0x2140);
    put32(file(0x2100 + 12), 0x2160);
    put32(file(0x2100 + 16), 0x2150);
    for (std::uint32_t table : {0x2140u, 0x2150u}) {
      // 0x2170 points at a two-byte hint with the name after it at 0x2172; the top bit set on the
      // next entry makes it an import by ordinal 5.
      put32(file(table), 0x2170);
      put32(file(table + 4), 0x80000005);
    }
    text(0x2160, "user32.dll");
    text(0x2172, "MessageBoxA");

    // Relocations for page 0x1000: two HIGHLOW entries, padding, a 64-bit entry.
    put32(file(0x2200), 0x1000);
    put32(file(0x2204), 16);
    put16(file(0x2208), 0x3010);
    put16(file(0x220A), 0x3020);
    put16(file(0x220C), 0x0000);
    put16(file(0x220E), 0xA030);
  }

  // Maps an RVA in .text (below 0x2000) or .rdata to its file offset; for example, 0x2160 becomes
  // 0x2160 - 0x2000 + 0x400 = 0x560.
  static std::size_t file(std::uint32_t rva) {
    return rva < 0x2000 ? rva - 0x1000 + 0x200 : rva - 0x2000 + 0x400;
  }
  void put16(std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void put32(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  // Copies the string with its terminating NUL.
  void text(std::uint32_t rva, const char* s) { std::memcpy(&bytes[file(rva)], s, std::strlen(s) + 1); }
  void directory(int i, std::uint32_t rva, std::uint32_t size) {
    // Data directories are eight bytes each, RVA then size, starting 96 bytes into the optional
    // header at 88.
    put32(88 + 96 + 8 * i, rva);
    put32(88 + 96 + 8 * i + 4, size);
  }
  void section(int i, const char* name, std::uint32_t va, std::uint32_t vsize, std::uint32_t raw,
               std::uint32_t ptr) {
    // Each section header is 40 bytes, with the name in its first eight bytes; the rest of the
    // name field stays zero.
    const std::size_t at = 312 + 40 * i;
    std::memcpy(&bytes[at], name, std::strlen(name));
    put32(at + 8, vsize);
    put32(at + 12, va);
    put32(at + 16, raw);
    put32(at + 20, ptr);
  }
};

// Reads four bytes at an absolute address in this process through memcpy rather than through a
// cast pointer.
std::uint32_t read32(std::uintptr_t address) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(address), 4);
  return v;
}

struct FakeProcess {
  // One tuple of (entry, base, reason) per entry-point call.
  std::vector<std::tuple<std::uintptr_t, std::uintptr_t, std::uint32_t>> entry_calls;
  // Module handles handed back through release_module.
  std::vector<std::uintptr_t> released;
  std::uint32_t entry_result = 1;
  bool know_message_box = true;

  PeHost host() {
    PeHost h;
    // Only user32.dll is known, as module 0x7000; any other name yields 0, and the unknown import
    // DLL case shows that this fails the load.
    h.find_module = [](const std::string& dll) -> std::uintptr_t { return dll == "user32.dll" ? 0x7000 : 0; };
    // Answers ordinal 5, and MessageBoxA while know_message_box is set; any other request gets 0.
    h.find_function = [this](std::uintptr_t module, const PeImport& imp) -> std::uint32_t {
      if (module != 0x7000) return 0;
      if (imp.by_ordinal) return imp.ordinal == 5 ? 0x77000005 : 0;
      return imp.name == "MessageBoxA" && know_message_box ? 0x77001234 : 0;
    };
    h.release_module = [this](std::uintptr_t m) { released.push_back(m); };
    // Every call returns entry_result, so setting it to 0 makes the entry point refuse.
    h.call_entry = [this](std::uintptr_t entry, std::uintptr_t base, std::uint32_t reason) {
      entry_calls.emplace_back(entry, base, reason);
      return entry_result;
    };
    return h;
  }
};

TEST(MemoryDllLoader, MapsRelocatesBindsAndExports) {
  FakeProcess proc;
  MemoryDllLoader loader(proc.host());
  // Before any load there is no image, so every lookup gives 0.
  EXPECT_EQ(loader.get_export("SkinH_AttachRes"), 0u);
  const TestImage img;
  ASSERT_TRUE(loader.load(img.bytes));
  const std::uintptr_t base = loader.image_base();
  ASSERT_NE(base, 0u);
  EXPECT_EQ(loader.entry_point(), base + 0x1000);
  // The headers are copied too, so the MZ signature sits at the base.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(base), "MZ", 2), 0);
  EXPECT_EQ(read32(base + 0x1000), 0xC3C3C3C3u);
  // Relocated pointers move by base - kImageBase, but the value at 0x1030 does not change,
  // although a 64-bit entry names it.
  EXPECT_EQ(read32(base + 0x1010), static_cast<std::uint32_t>(base + 0x1100));
  EXPECT_EQ(read32(base + 0x1020), static_cast<std::uint32_t>(base + 0x2000));
  EXPECT_EQ(read32(base + 0x1030), 0x11223344u);
  // The address table at 0x2150 receives the bound addresses in lookup order: the by-name import
  // first, then the by-ordinal one.
  EXPECT_EQ(read32(base + 0x2150), 0x77001234u);
  EXPECT_EQ(read32(base + 0x2154), 0x77000005u);
  EXPECT_EQ(read32(base + 0x2140), 0x2170u);  // the lookup table stays as it was

  EXPECT_EQ(loader.get_export("SkinH_AttachRes"), base + 0x1200);
  EXPECT_EQ(loader.get_export("SkinH_SetWindowAlpha"), base + 0x1100);
  // Export names match case-sensitively and in full, so a prefix finds nothing.
  EXPECT_EQ(loader.get_export("skinh_attachres"), 0u);
  EXPECT_EQ(loader.get_export("SkinH_Attach"), 0u);

  // A loader that already holds an image refuses a second load and keeps the first image.
  EXPECT_FALSE(loader.load(img.bytes));
  EXPECT_EQ(loader.image_base(), base);

  loader.unload();
  EXPECT_EQ(loader.image_base(), 0u);
  EXPECT_EQ(loader.get_export("SkinH_AttachRes"), 0u);
  using Call = std::tuple<std::uintptr_t, std::uintptr_t, std::uint32_t>;
  // The entry point is called at load with reason 1 and at unload with reason 0, both times with
  // the mapped base.
  EXPECT_EQ(proc.entry_calls, (std::vector<Call>{{base + 0x1000, base, 1}, {base + 0x1000, base, 0}}));
}

TEST(MemoryDllLoader, TakenImageBaseIsMappedElsewhereAndRelocated) {
  FakeProcess proc;
  MemoryDllLoader first(proc.host()), second(proc.host());
  TestImage img;
  ASSERT_TRUE(first.load(img.bytes));
  // The second copy cannot take the base the first one holds, so it is mapped elsewhere and its
  // pointers are patched to its own base.
  ASSERT_TRUE(second.load(img.bytes));
  EXPECT_NE(second.image_base(), first.image_base());
  EXPECT_EQ(read32(second.image_base() + 0x1010), static_cast<std::uint32_t>(second.image_base() + 0x1100));

  MemoryDllLoader unrelocated(proc.host());
  // Clearing directory 5 removes the relocation data, so the pointer keeps the value written in
  // the file wherever the image lands.
  img.directory(5, 0, 0);
  ASSERT_TRUE(unrelocated.load(img.bytes));
  EXPECT_EQ(read32(unrelocated.image_base() + 0x1010), kImageBase + 0x1100);
  for (auto* l : {&first, &second, &unrelocated}) l->unload();
}

TEST(MemoryDllLoader, RefusesBadImages) {
  struct Case {
    const char* what;
    void (*spoil)(TestImage&);
  } cases[] = {
      {"63 bytes", [](TestImage& t) { t.bytes.resize(63); }},
      {"no MZ", [](TestImage& t) { t.put16(0, 0x4D5A); }},
      {"e_lfanew past the end", [](TestImage& t) { t.put32(60, 0x7F0); }},
      {"e_lfanew negative", [](TestImage& t) { t.put32(60, 0xFFFFFFF0); }},
      {"no PE signature", [](TestImage& t) { t.put32(64, 0x00004551); }},
      {"PE32+", [](TestImage& t) { t.put16(84, 240); }},
      {"not executable", [](TestImage& t) { t.put16(86, 0x2000); }},
      {"section raw data past the end",
       [](TestImage& t) { t.section(1, ".rdata", 0x2000, 0x300, 0x500, 0x400); }},
      {"section table past the end", [](TestImage& t) { t.put16(70, 60); }},
      {"no section alignment", [](TestImage& t) { t.put32(88 + 32, 0); }},
      {"import name outside the image",
       [](TestImage& t) { t.put32(TestImage::file(0x2100 + 12), 0x7FFFFFF0); }},
      {"import descriptors outside the image", [](TestImage& t) { t.directory(1, 0x2FFC, 40); }},
      {"unknown import DLL", [](TestImage& t) { t.text(0x2160, "gdi32.dll"); }},
  };
  // Each case changes one field of an otherwise valid image. An optional header size of 240 marks
  // PE32+, and 0x2000 drops the executable bit from 0x2002. Raw data of 0x500 at 0x400 ends past
  // the 0x800-byte file, 60 section headers at 312 need 2400 bytes, and descriptors at 0x2FFC run
  // past SizeOfImage 0x3000.
  for (const auto& c : cases) {
    FakeProcess proc;
    TestImage img;
    c.spoil(img);
    MemoryDllLoader loader(proc.host());
    EXPECT_FALSE(loader.load(img.bytes)) << c.what;
    // A refused image leaves no base behind and never reaches the entry point.
    EXPECT_EQ(loader.image_base(), 0u) << c.what;
    EXPECT_TRUE(proc.entry_calls.empty()) << c.what;
  }
}

TEST(MemoryDllLoader, MissingFunctionOrRefusingEntryPointFailsTheLoad) {
  FakeProcess missing;
  missing.know_message_box = false;
  MemoryDllLoader a(missing.host());
  // A missing import fails the load before the entry point is ever called.
  EXPECT_FALSE(a.load(TestImage().bytes));
  EXPECT_EQ(a.image_base(), 0u);
  EXPECT_TRUE(missing.entry_calls.empty());

  FakeProcess refusing;
  refusing.entry_result = 0;
  MemoryDllLoader b(refusing.host());
  EXPECT_FALSE(b.load(TestImage().bytes));
  EXPECT_EQ(b.image_base(), 0u);
  // An entry point that refuses still gets the call with reason 0 after its reason 1 call, and the
  // base is cleared.
  ASSERT_EQ(refusing.entry_calls.size(), 2u);
  EXPECT_EQ(std::get<2>(refusing.entry_calls[0]), 1u);
  EXPECT_EQ(std::get<2>(refusing.entry_calls[1]), 0u);
}

TEST(MemoryDllLoader, DefaultHostRunsNothing) {
  MemoryDllLoader loader;
  EXPECT_FALSE(loader.load(TestImage().bytes));  // nothing resolves its imports
  TestImage no_imports;
  no_imports.directory(1, 0, 0);
  EXPECT_FALSE(loader.load(no_imports.bytes));  // and its entry point is never called
  // Zeroing the entry point leaves nothing for the host to call.
  no_imports.put32(88 + 16, 0);
  ASSERT_TRUE(loader.load(no_imports.bytes));  // an image without either maps
  EXPECT_EQ(loader.get_export("SkinH_AttachRes"), loader.image_base() + 0x1200);
  loader.unload();
}

TEST(MemoryDllLoader, SectionWithVirtualAddressZeroEndsTheCopy) {
  FakeProcess proc;
  TestImage img;
  // A VirtualAddress of 0 on the first section stops the section copy there, so .rdata is skipped
  // as well; the directories and entry point are cleared so that nothing reads the uncopied data.
  img.section(0, ".text", 0, 0x100, 0x200, 0x200);
  img.directory(0, 0, 0);
  img.directory(1, 0, 0);
  img.directory(5, 0, 0);
  img.put32(88 + 16, 0);
  MemoryDllLoader loader(proc.host());
  ASSERT_TRUE(loader.load(img.bytes));
  // Neither section was copied: the headers are intact and .rdata stays zero.
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(loader.image_base()), "MZ", 2), 0);
  EXPECT_EQ(read32(loader.image_base() + 0x2040), 0u);
  loader.unload();
}

TEST(MemoryDllLoader, HostileExportTablesFindNothing) {
  FakeProcess proc;
  TestImage img;
  img.put32(TestImage::file(0x2050), 0x7FFFFFF0);  // first name outside the image
  img.put16(TestImage::file(0x2062), 9);           // second name's ordinal beyond the functions
  MemoryDllLoader loader(proc.host());
  // Bad export entries do not fail the load, they only hide those names. AttachRes is hidden
  // because its name cannot be read, and SetWindowAlpha because index 9 is not below
  // NumberOfFunctions 2.
  ASSERT_TRUE(loader.load(img.bytes));
  EXPECT_EQ(loader.get_export("SkinH_AttachRes"), 0u);
  EXPECT_EQ(loader.get_export("SkinH_SetWindowAlpha"), 0u);
  loader.unload();
}

TEST(LoadImageFromMemory, MapsAndFindsExportsByOrdinalAndName) {
  FakeProcess proc;
  std::vector<std::string> asked;
  // Records each import the resolver is asked about, in table order, and answers only the by-name
  // ones.
  const PeImportResolver resolver = [&](std::uintptr_t, const PeImport& imp) -> std::uint32_t {
    asked.push_back(imp.by_ordinal ? "#" + std::to_string(imp.ordinal) : imp.name);
    return imp.by_ordinal ? 0 : 0x55550000;
  };
  const TestImage img;
  const auto* bytes = reinterpret_cast<const unsigned char*>(img.bytes.data());
  // The resolver is asked first for each import, and an answer of 0 passes that import on to the
  // host's find_function.
  const std::uintptr_t base = load_image_from_memory(bytes, img.bytes.size(), resolver, proc.host());
  ASSERT_NE(base, 0u);
  EXPECT_EQ(asked, (std::vector<std::string>{"MessageBoxA", "#5"}));
  EXPECT_EQ(read32(base + 0x2150), 0x55550000u);  // the resolver's answer wins
  EXPECT_EQ(read32(base + 0x2154), 0x77000005u);  // the host answers what it leaves
  EXPECT_EQ(read32(base + 0x1010), static_cast<std::uint32_t>(base + 0x1100));

  // Ordinals count from Base 1, so 1 gives function index 0 at 0x1100 and 2 gives 0x1200, while 0
  // lies below Base.
  EXPECT_EQ(find_module_export(base, 1u), base + 0x1100);
  EXPECT_EQ(find_module_export(base, 2u), base + 0x1200);
  EXPECT_EQ(find_module_export(base, 3u), 0u);  // Base + NumberOfFunctions
  EXPECT_EQ(find_module_export(base, 0u), 0u);
  EXPECT_EQ(find_module_export(base, std::string("SkinH_AttachRes")), base + 0x1200);
  EXPECT_EQ(find_module_export(base, std::string("SKINH_ATTACHRES")), 0u);
  // A null base finds nothing.
  EXPECT_EQ(find_module_export(0, 1u), 0u);
  release_image_memory(base);
  EXPECT_EQ(find_module_export(base, 1u), 0u);  // not a mapped module any more
}

TEST(LoadImageFromMemory, FailureGivesBackTheModulesItTook) {
  FakeProcess proc;
  proc.know_message_box = false;
  const TestImage img;
  const auto* bytes = reinterpret_cast<const unsigned char*>(img.bytes.data());
  // An empty resolver leaves every import to the host; when MessageBoxA cannot be bound, the
  // user32.dll module already found is released exactly once.
  EXPECT_EQ(load_image_from_memory(bytes, img.bytes.size(), {}, proc.host()), 0u);
  EXPECT_EQ(proc.released, (std::vector<std::uintptr_t>{0x7000}));

  TestImage x64 = img;
  // A 64-bit machine type is refused even though the rest of the image is unchanged.
  x64.put16(68, 0x8664);
  EXPECT_EQ(load_image_from_memory(reinterpret_cast<const unsigned char*>(x64.bytes.data()), x64.bytes.size(),
                                   {}, FakeProcess().host()),
            0u);
  // No bytes also give 0; the resolver and host take their defaults here.
  EXPECT_EQ(load_image_from_memory(nullptr, 0), 0u);
}

}  // namespace
}  // namespace lark
