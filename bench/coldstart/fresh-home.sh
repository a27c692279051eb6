# Sourced by the cold-start scripts: each start gets a new data root holding
# only the demo clip, which the script has copied to $work/clip.webm.
content="Library/Application Support/ScreensaverContent"

# A new data root holding only the demo clip; its path on stdout.
fresh_home() {
  local home
  home="$(mktemp -d "$work/home.XXXXXX")"
  mkdir -p "$home/$content"
  cp "$work/clip.webm" "$home/$content/vitrine-demo.webm"
  echo "$home"
}
