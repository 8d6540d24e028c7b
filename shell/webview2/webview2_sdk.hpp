#pragma once
// The WebView2 SDK's interfaces, the one place they are included from. Its
// header comes from the restored package (scripts/restore-webview2.sh); the
// build adds the folder mingw-w64 needs beside it (shell/webview2/CMakeLists.txt).
#include <windows.h>

#include <objidl.h>

#include <WebView2.h>
