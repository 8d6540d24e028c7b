#!/usr/bin/env bash
# Restores the pinned WebView2 SDK (tools/webview2-sdk) with the .NET SDK's
# NuGet client into build/nuget, and checks the package's SHA-512 against the
# value committed beside the project: a changed package fails here, before
# anything is built with it. Prints the SDK's folder (ORVAN_WEBVIEW2_SDK).
#   scripts/restore-webview2.sh [PACKAGES_DIR]    default build/nuget
set -euo pipefail
cd "$(dirname "$0")/.."

project_dir=tools/webview2-sdk
packages="${1:-build/nuget}"
read -r id version expected <"$project_dir/webview2-sdk.sha512"
grep -q "Version=\"\[$version\]\"" "$project_dir/webview2-sdk.csproj" || {
  echo "restore-webview2: $project_dir/webview2-sdk.csproj does not pin $id $version" >&2
  exit 1
}
command -v dotnet >/dev/null || {
  echo "restore-webview2: dotnet (the .NET SDK, from Microsoft's packages for Debian) is missing: it restores the WebView2 SDK from NuGet" >&2
  exit 1
}

folder="$packages/$id/$version"
nupkg="$folder/$id.$version.nupkg"
if [ ! -f "$folder/$id.$version.nupkg.sha512" ]; then
  # Restored from a copy in the build folder, so nothing lands in the source tree.
  work="$packages/.restore"
  mkdir -p "$work"
  cp "$project_dir/webview2-sdk.csproj" "$work/"
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$work/webview2-sdk.csproj" --packages "$packages" --verbosity quiet >&2
fi

# Both what NuGet recorded and the package file itself must match the pin.
recorded="$(cat "$folder/$id.$version.nupkg.sha512")"
actual="$(openssl dgst -sha512 -binary "$nupkg" | base64 -w0)"
if [ "$recorded" != "$expected" ] || [ "$actual" != "$expected" ]; then
  echo "restore-webview2: $nupkg does not have the pinned SHA-512 ($project_dir/webview2-sdk.sha512)" >&2
  exit 1
fi
for file in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt; do
  [ -f "$folder/$file" ] || { echo "restore-webview2: $folder/$file is missing" >&2; exit 1; }
done
realpath "$folder"
