// The loaded tiktal.dll, and its version from the version resource linked into it.
#include <windows.h>

#include <string>
#include <vector>

#include "system.h"

namespace cli {
namespace {

// Converts with the length given as -1, so the count includes the terminating NUL and the resize
// drops it: L"ab" gives a size of 3 and a result of 2 bytes. A conversion failure yields "".
std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return "";
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(size - 1));
    return result;
}

std::wstring modulePath(HMODULE module) {
    std::vector<wchar_t> path(32768);  // the longest path Windows has
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    // A return equal to the buffer size means the path was cut short, so it is treated like a
    // failure and yields an empty path.
    return length == 0 || length >= path.size() ? std::wstring() : std::wstring(path.data(), length);
}

// MAJOR.MINOR.PATCH of the fixed file version, or "" without a version resource.
std::string fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data()) ||
        !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixedSize < sizeof *fixed)
        return "";
    // The fourth part, the low word of dwFileVersionLS, is left out of the text.
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(fixed->dwFileVersionLS));
}

}  // namespace

LibraryFile loadedLibrary() {
    HMODULE module = nullptr;
    // The handle is taken without raising the reference count, so nothing has to release it; a
    // process that has not loaded the DLL gets an empty LibraryFile.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, L"tiktal.dll", &module)) return {};
    const std::wstring path = modulePath(module);
    if (path.empty()) return {};
    return {utf8(path), fileVersion(path)};
}

}  // namespace cli
