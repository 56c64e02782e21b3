// Maps a 32-bit PE DLL image held in memory the way a system loader would:
// header checks, sections, base relocations, import binding, entry point and
// export lookup. No foreign code runs here: the mapping is read-write data,
// and binding imports and calling the entry point go through a host the
// caller supplies. With the default host nothing resolves and nothing is
// called, so an image that imports anything or has an entry point does not load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lark {

struct PeDosHeader {
  std::uint16_t e_magic, e_cblp, e_cp, e_crlc, e_cparhdr, e_minalloc, e_maxalloc, e_ss, e_sp, e_csum, e_ip,
      e_cs, e_lfarlc, e_ovno, e_res[4], e_oemid, e_oeminfo, e_res2[10];
  std::uint32_t e_lfanew;
};

struct PeDataDirectory {
  std::uint32_t VirtualAddress, Size;
};

struct PeFileHeader {
  std::uint16_t Machine, NumberOfSections;
  std::uint32_t TimeDateStamp, PointerToSymbolTable, NumberOfSymbols;
  std::uint16_t SizeOfOptionalHeader, Characteristics;
};

struct PeOptionalHeader32 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion, MinorLinkerVersion;
  std::uint32_t SizeOfCode, SizeOfInitializedData, SizeOfUninitializedData, AddressOfEntryPoint, BaseOfCode,
      BaseOfData, ImageBase, SectionAlignment, FileAlignment;
  std::uint16_t MajorOperatingSystemVersion, MinorOperatingSystemVersion, MajorImageVersion,
      MinorImageVersion, MajorSubsystemVersion, MinorSubsystemVersion;
  std::uint32_t Win32VersionValue, SizeOfImage, SizeOfHeaders, CheckSum;
  std::uint16_t Subsystem, DllCharacteristics;
  std::uint32_t SizeOfStackReserve, SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit, LoaderFlags,
      NumberOfRvaAndSizes;
  PeDataDirectory DataDirectory[16];
};

struct PeNtHeaders32 {
  std::uint32_t Signature;
  PeFileHeader FileHeader;
  PeOptionalHeader32 OptionalHeader;
};

struct PeSectionHeader {
  std::uint8_t Name[8];
  std::uint32_t VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData, PointerToRelocations,
      PointerToLinenumbers;
  std::uint16_t NumberOfRelocations, NumberOfLinenumbers;
  std::uint32_t Characteristics;
};

static_assert(sizeof(PeDosHeader) == 64 && sizeof(PeNtHeaders32) == 248 && sizeof(PeSectionHeader) == 40);

// One function an image imports.
struct PeImport {
  std::string dll;
  std::string name;  // empty when imported by ordinal
  std::uint16_t ordinal = 0;
  bool by_ordinal = false;
};

// What stands in for the process's modules and for calling into the image.
struct PeHost {
  // Handle of the named DLL, loading it if need be; 0 when it cannot be had.
  std::function<std::uintptr_t(const std::string& dll)> find_module;
  // Address of the function in that module; 0 when it is not there.
  std::function<std::uint32_t(std::uintptr_t module, const PeImport& import)> find_function;
  // Drops a reference taken by find_module.
  std::function<void(std::uintptr_t module)> release_module;
  // Calls the entry point with (module base, reason, 0) and returns its result.
  std::function<std::uint32_t(std::uintptr_t entry, std::uintptr_t base, std::uint32_t reason)> call_entry;
};

class MemoryDllLoader {
 public:
  MemoryDllLoader() = default;
  explicit MemoryDllLoader(PeHost host) : host_(std::move(host)) {}

  // Maps the image; true when it is mapped and its entry point accepted it.
  // False while another image is loaded (which stays).
  bool load(const std::string& image);
  void unload();
  // Address of the export of that name (letter case significant), or 0.
  std::uintptr_t get_export(const std::string& name) const;
  std::uintptr_t entry_point() const;
  std::uintptr_t image_base() const { return base_; }

  bool read_headers(const unsigned char* image, std::size_t length);
  std::size_t image_size() const;
  static std::size_t align_up(std::size_t value, std::size_t alignment);
  bool map_image(std::uintptr_t base, const unsigned char* image, std::size_t length);
  void apply_relocations(std::uintptr_t base);
  bool resolve_imports(std::uintptr_t base);

  const PeDosHeader& dos_header() const { return dos_; }
  const PeNtHeaders32& nt_headers() const { return nt_; }
  const std::vector<PeSectionHeader>& section_headers() const { return sections_; }

 private:
  std::uint32_t call_entry(std::uintptr_t base, std::uint32_t reason) const;

  PeHost host_;
  std::uintptr_t base_ = 0;
  std::size_t mapped_size_ = 0;
  PeDosHeader dos_{};
  PeNtHeaders32 nt_{};
  std::vector<PeSectionHeader> sections_;
};

// Reserves size bytes of zeroed read-write memory, at the preferred address
// when it is free, else wherever the system chooses (below 2 GiB where it can,
// so that 32-bit addresses in the image stay meaningful); 0 on failure.
std::uintptr_t allocate_image_memory(std::uintptr_t preferred, std::size_t size);
// Releases a block taken by allocate_image_memory whole.
void release_image_memory(std::uintptr_t address);

// Maps a DLL image without keeping a loader object; the base of the module or
// 0. Imports ask `resolver` first and the host's find_function when it gives 0.
using PeImportResolver = std::function<std::uint32_t(std::uintptr_t module, const PeImport& import)>;
std::uintptr_t load_image_from_memory(const unsigned char* image, std::size_t length,
                                      const PeImportResolver& resolver = {}, const PeHost& host = {});
// Export of a module mapped here: by ordinal for keys below 65536, else by
// name (letter case significant); 0 when there is none.
std::uintptr_t find_module_export(std::uintptr_t module, std::uint32_t ordinal);
std::uintptr_t find_module_export(std::uintptr_t module, const std::string& name);

}  // namespace lark
