#pragma once

// How the module's two entry points are declared: the standard Windows calling convention on 32-bit Windows, and
// default visibility elsewhere, so that they are all that the shared library exports.
#if defined(_WIN32)
#define VOXTRA_CALL __stdcall
#if defined(VOXTRA_BUILDING)
#define VOXTRA_API __declspec(dllexport)
#else
#define VOXTRA_API __declspec(dllimport)
#endif
#else
#define VOXTRA_CALL
#define VOXTRA_API __attribute__((visibility("default")))
#endif
