#pragma once

// How the module's two entry points are declared: the standard Windows calling convention on 32-bit Windows, and
// default visibility elsewhere, so that they are all that the shared library exports. On Windows a host imports them
// from the DLL; what links the module's archive instead (its own tests) defines VOXTRA_STATIC and calls them directly.
#if defined(_WIN32)
#define VOXTRA_CALL __stdcall
#if defined(VOXTRA_BUILDING)
#define VOXTRA_API __declspec(dllexport)
#elif defined(VOXTRA_STATIC)
#define VOXTRA_API
#else
#define VOXTRA_API __declspec(dllimport)
#endif
#else
#define VOXTRA_CALL
#define VOXTRA_API __attribute__((visibility("default")))
#endif
