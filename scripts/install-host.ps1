# Registers echo-host.exe as a native messaging host for the current user on Windows: writes
# the manifests beside the executable and points the browsers' registry keys at them.
#   powershell -ExecutionPolicy Bypass -File scripts\install-host.ps1 -ExtensionId <id> [-FirefoxId <id>]
#   powershell -ExecutionPolicy Bypass -File scripts\install-host.ps1 -Uninstall
param(
  [string]$HostPath = (Join-Path $PSScriptRoot "..\build\win32\echo-host.exe"),
  [string]$Name = "echo_host",
  [string[]]$ExtensionId = @(),
  [string[]]$FirefoxId = @(),
  [switch]$Uninstall,
  [switch]$DryRun
)
$ErrorActionPreference = "Stop"
function Fail([string]$message) { [Console]::Error.WriteLine("install-host: $message"); exit 2 }

if ($Name -notmatch '^[a-z0-9_]+(\.[a-z0-9_]+)*$') {
  Fail "'$Name' is not a valid host name (lower-case letters, digits, _ and ., no leading, trailing or doubled dot)"
}
$keys = @{
  "chrome"  = "HKCU:\Software\Google\Chrome\NativeMessagingHosts\$Name";
  "edge"    = "HKCU:\Software\Microsoft\Edge\NativeMessagingHosts\$Name";
  "firefox" = "HKCU:\Software\Mozilla\NativeMessagingHosts\$Name"
}
$marker = "Echoes the text of each message (written by install-host)"

if ($Uninstall) {
  foreach ($key in $keys.Values) {
    if (-not (Test-Path $key)) { continue }
    $manifest = (Get-Item $key).GetValue("")
    if ($manifest -and (Test-Path $manifest) -and ((Get-Content -Raw $manifest) -match [regex]::Escape($marker))) {
      if ($DryRun) { "would remove $key and $manifest"; continue }
      Remove-Item $manifest
      Remove-Item $key
      "removed $key and $manifest"
    } else {
      [Console]::Error.WriteLine("install-host: leaving ${key}: it was not written by install-host")
    }
  }
  exit 0
}

if (-not (Test-Path $HostPath -PathType Leaf)) { Fail "the host '$HostPath' is not a file (build it: cmake --build --preset win32)" }
$HostPath = (Resolve-Path $HostPath).Path
foreach ($id in $ExtensionId) { if ($id -notmatch '^[a-p]{32}$') { Fail "'$id' is not a Chromium extension ID (32 letters a to p)" } }
foreach ($id in $FirefoxId) { if ($id -notmatch '^([A-Za-z0-9._+-]*@[A-Za-z0-9._-]+|\{[0-9A-Fa-f-]{36}\})$') { Fail "'$id' is not a Firefox extension ID" } }
if ($ExtensionId.Count -eq 0 -and $FirefoxId.Count -eq 0) { Fail "give at least one -ExtensionId or -FirefoxId" }

$folder = Split-Path $HostPath
$manifests = @{}
if ($ExtensionId.Count -gt 0) {
  $manifests["chromium"] = @{ path = (Join-Path $folder "$Name.json"); allowed = @{ allowed_origins = @($ExtensionId | ForEach-Object { "chrome-extension://$_/" }) } }
}
if ($FirefoxId.Count -gt 0) {
  $manifests["firefox"] = @{ path = (Join-Path $folder "$Name-firefox.json"); allowed = @{ allowed_extensions = @($FirefoxId) } }
}
foreach ($kind in $manifests.Keys) {
  $m = $manifests[$kind]
  $body = [ordered]@{ name = $Name; description = $marker; path = $HostPath; type = "stdio" }
  foreach ($k in $m.allowed.Keys) { $body[$k] = $m.allowed[$k] }
  $json = $body | ConvertTo-Json
  $browsers = if ($kind -eq "firefox") { @("firefox") } else { @("chrome", "edge") }
  if ($DryRun) { "would write $($m.path):"; $json; foreach ($b in $browsers) { "would set $($keys[$b]) to $($m.path)" }; continue }
  [IO.File]::WriteAllText($m.path, $json, (New-Object Text.UTF8Encoding $false))
  "wrote $($m.path)"
  foreach ($b in $browsers) {
    New-Item -Path $keys[$b] -Force | Out-Null
    Set-Item -Path $keys[$b] -Value $m.path
    "set $($keys[$b]) to $($m.path)"
  }
}
