// Our stand-in for the handful of Windows interfaces the player calls, written
// from what the player expects of them: console output, a thread message queue
// that learns of WM_QUIT (from SIGINT or SIGTERM here), sleeping, process exit
// and a DirectSound device whose looping buffers are
// played through an AudioOutput (SDL2 by default, see audio_output.h).
//
// Only the names, fields and values the player uses are declared. Types keep
// their Windows widths so that structure sizes and arithmetic stay the same.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using BOOL = int;
using HRESULT = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using SIZE_T = std::size_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using HANDLE = void*;

// HWND points to a struct that is declared but never defined, so a window handle can be stored,
// compared and passed on, but never dereferenced.
struct HWND__;
using HWND = HWND__*;

// TRUE and FALSE are ints rather than bool, so they have the same type as the BOOL results and
// arguments of the declarations below.
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// ---- Console -------------------------------------------------------------

constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
// The standard handle selectors are small negative numbers cast to DWORD, as in the Windows
// headers: -11 becomes 0xFFFFFFF5 and -12 becomes 0xFFFFFFF4.
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

HANDLE GetStdHandle(DWORD stdHandle);
BOOL WriteConsoleA(HANDLE console, const void* buffer, DWORD charsToWrite, LPDWORD charsWritten,
                   LPVOID reserved);
HWND GetConsoleWindow();

// ---- Process ---------------------------------------------------------------

void Sleep(DWORD milliseconds);
// Because it is declared noreturn, callers need no code after the call, and the compiler may
// assume control does not come back.
[[noreturn]] void ExitProcess(UINT exitCode);

// ---- Message queue ---------------------------------------------------------

struct POINT {
  LONG x;
  LONG y;
};

// Fields keep the Windows order and widths; WPARAM and LPARAM are pointer-sized, so on a 64-bit
// build each one is 8 bytes.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// Uses the Windows parameter order: only messages from filterMin to filterMax are matched, and
// removeFlags is PM_REMOVE or PM_NOREMOVE.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// ---- DirectSound -----------------------------------------------------------

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using LPCGUID = const GUID*;

// For example, 44100 Hz 16-bit stereo PCM gives nBlockAlign = 2 channels * 2 bytes = 4 and
// nAvgBytesPerSec = 44100 * 4 = 176400.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

constexpr WORD WAVE_FORMAT_PCM = 1;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;
  GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
constexpr DWORD DSSCL_EXCLUSIVE = 3;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// These bound a buffer's size in bytes, from 4 up to 0x0FFFFFFF.
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

constexpr HRESULT DS_OK = 0;
// Failure codes have the top bit set, so once cast from unsigned each is negative and FAILED below
// is true for it.
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);

struct IUnknown;
using LPUNKNOWN = IUnknown*;

// Only the methods the player calls are declared, as pure virtuals. The destructor is protected
// and non-virtual, so deleting through the interface pointer does not compile, and Release is the
// only way to let go of a buffer.
struct IDirectSoundBuffer {
  virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
  virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  // When the locked region runs past the end of a looping buffer, part1 covers the bytes up to the
  // end and part2 the bytes from the start.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2,
                       LPDWORD bytes2, DWORD flags) = 0;
  virtual HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) = 0;
  virtual HRESULT Restore() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// This follows the same pattern as the buffer interface: only the calls the player makes, and a
// protected destructor.
struct IDirectSound {
  virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                    LPUNKNOWN outer) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IDirectSound() = default;
};
using LPDIRECTSOUND = IDirectSound*;

HRESULT DirectSoundCreate(LPCGUID device, LPDIRECTSOUND* sound, LPUNKNOWN outer);

// Only the sign is tested: any negative HRESULT is a failure, and zero or any positive value is a
// success.
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
