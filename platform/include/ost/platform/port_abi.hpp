// The calling convention of the port access library's two functions: the 32-bit Windows
// port drivers export them as __stdcall; every other platform has one convention.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define OST_PORT_CALL __stdcall
#else
#define OST_PORT_CALL
#endif
