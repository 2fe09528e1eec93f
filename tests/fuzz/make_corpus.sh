#!/usr/bin/env bash
# Generates small seed corpora for the fuzz targets: nothing is downloaded.
# usage: make_corpus.sh OUTPUT_DIR
set -euo pipefail
out="$1"
mkdir -p "$out"/{fuzz_text,fuzz_voice_grammar,fuzz_cover_image,fuzz_tags,fuzz_invalid_covers,fuzz_model_archive,fuzz_adts,fuzz_loudness,fuzz_playlists}
[ -f "$out/.done" ] && exit 0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

i=0
while IFS= read -r line; do
  i=$((i + 1)); printf '%s' "$line" > "$out/fuzz_text/seed$i"
done <<'TEXT'
01 - Blue_River - my song (live)
(03) the long road
03.Night%20Train
KRX - MIDNIGHT TO DAWN
dj nova - a day in the city
A - B - C
Hello__World--Again
Café  Crème
Мой путь
１２３ full width digits
TEXT

i=0
while IFS= read -r line; do
  i=$((i + 1)); printf '%s' "$line" > "$out/fuzz_voice_grammar/seed$i"
done <<'TEXT'
velora pause
Velora cherche Metallica
velora recherche  metallica
ok velora pause
véloria suivant
velora efface recherche
velora partout
velora diagnostic
TEXT

# Pictures in every format the decoder reads, some with alpha or EXIF.
convert -size 64x32 gradient:red-blue "$out/fuzz_cover_image/grad.jpg"
convert -size 40x20 xc:'rgba(255,0,0,0.5)' "$out/fuzz_cover_image/alpha.png"
convert -size 16x16 xc:green "$out/fuzz_cover_image/plain.gif"
convert -size 16x16 xc:yellow "$out/fuzz_cover_image/plain.webp" 2>/dev/null || true
convert -size 16x16 xc:white -orient RightTop "$out/fuzz_cover_image/rotated.jpg"
convert -size 8x8 xc:gray "$out/fuzz_cover_image/plain.bmp"
head -c 200 "$out/fuzz_cover_image/grad.jpg" > "$out/fuzz_cover_image/truncated.jpg"

# Audio with tags and an embedded picture, one byte of extension choice first.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -metadata title="T" -metadata artist="A" \
  -metadata date="2001-02-03" "$tmp/a.mp3"
ffmpeg -loglevel error -i "$tmp/a.mp3" -i "$out/fuzz_cover_image/grad.jpg" -map 0 -map 1 -c copy \
  -id3v2_version 3 -metadata:s:v comment="Cover (front)" "$tmp/pic.mp3"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -c:a aac -metadata title="M" "$tmp/a.m4a"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -metadata title="F" "$tmp/a.flac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -c:a libvorbis -metadata title="O" "$tmp/a.ogg" 2>/dev/null || true
for f in a:0 pic:0 ; do :; done
{ printf '\x00'; cat "$tmp/a.mp3"; } > "$out/fuzz_tags/mp3"
{ printf '\x00'; cat "$tmp/pic.mp3"; } > "$out/fuzz_tags/mp3_picture"
{ printf '\x01'; cat "$tmp/a.m4a"; } > "$out/fuzz_tags/m4a"
{ printf '\x02'; cat "$tmp/a.flac"; } > "$out/fuzz_tags/flac"
[ -f "$tmp/a.ogg" ] && { printf '\x03'; cat "$tmp/a.ogg"; } > "$out/fuzz_tags/ogg"
# A front cover as a FLAC picture block, and as a METADATA_BLOCK_PICTURE
# comment in Ogg Vorbis and Opus.
ffmpeg -loglevel error -i "$tmp/a.flac" -i "$out/fuzz_cover_image/grad.jpg" -map 0 -map 1 -c copy \
  -disposition:v attached_pic "$tmp/pic.flac" 2>/dev/null || true
[ -f "$tmp/pic.flac" ] && { printf '\x02'; cat "$tmp/pic.flac"; } > "$out/fuzz_tags/flac_picture"
block="$(/usr/bin/python3 - "$out/fuzz_cover_image/grad.jpg" <<'PY'
import base64, struct, sys
data = open(sys.argv[1], "rb").read()
mime, text = b"image/jpeg", b"front"
block = (struct.pack(">II", 3, len(mime)) + mime + struct.pack(">I", len(text)) + text
         + struct.pack(">IIIII", 64, 32, 24, 0, len(data)) + data)
print(base64.b64encode(block).decode())
PY
)"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -c:a libvorbis \
  -metadata METADATA_BLOCK_PICTURE="$block" "$tmp/pic.ogg" 2>/dev/null || true
[ -f "$tmp/pic.ogg" ] && { printf '\x03'; cat "$tmp/pic.ogg"; } > "$out/fuzz_tags/ogg_picture"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.2" -ar 48000 -c:a libopus \
  -metadata METADATA_BLOCK_PICTURE="$block" "$tmp/pic.opus" 2>/dev/null || true
[ -f "$tmp/pic.opus" ] && { printf '\x04'; cat "$tmp/pic.opus"; } > "$out/fuzz_tags/opus_picture"

# Raw AAC streams: plain, with ID3v2 and APE tags, and as MPEG-2.
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.3" -c:a aac -b:a 32k "$out/fuzz_adts/plain.aac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.3" -c:a aac -b:a 32k -write_id3v2 1 \
  -write_apetag 1 -metadata title="T" "$out/fuzz_adts/tagged.aac"
ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.3" -ac 1 -ar 8000 -c:a aac -write_mpeg2 1 \
  "$out/fuzz_adts/mpeg2.aac"

# Short sounds in each container the loudness analysis reads.
for ext in wav mp3 flac ogg m4a; do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=0.6" -ac 2 "$out/fuzz_loudness/tone.$ext" 2>/dev/null || true
done

printf '[\n  "/music/a/folder.jpg",\n  "/music/é/cover.png"\n]' > "$out/fuzz_invalid_covers/list.json"
printf '[]' > "$out/fuzz_invalid_covers/empty.json"
printf '{"a": 1}' > "$out/fuzz_invalid_covers/object.json"

/usr/bin/python3 - "$out/fuzz_model_archive" <<'PY'
import io, sys, zipfile, stat
out = sys.argv[1]
def make(name, entries):
    with zipfile.ZipFile(f"{out}/{name}", "w") as z:
        for member, data, mode in entries:
            info = zipfile.ZipInfo(member)
            if mode:
                info.external_attr = mode << 16
            z.writestr(info, data)
make("good.zip", [("vosk-model-small-fr-0.22/am/final.mdl", b"x" * 64, 0),
                  ("vosk-model-small-fr-0.22/conf/model.conf", b"--sample-frequency=16000\n", 0)])
make("slip.zip", [("../evil.txt", b"x", 0), ("/abs/evil.txt", b"x", 0), ("C:\\drive\\evil.txt", b"x", 0),
                  ("./a/../../b.txt", b"x", 0)])
make("link.zip", [("model/link", b"/etc/passwd", stat.S_IFLNK | 0o777)])
PY
# Playlists, one byte of format first (0 M3U, 1 M3U8, 2 PLS, 3 XSPF).
{ printf '\x00'; printf '#EXTM3U\r\n#EXTINF:215,Artiste - Titre\r\nA\\B\\01.mp3\r\nC:\\Musique\\Caf\xe9.mp3\r\n'; } \
  > "$out/fuzz_playlists/windows.m3u"
{ printf '\x01'; printf '\xef\xbb\xbf#EXTM3U\n#EXTINF:-1,A - B - C\nfile:///music/A/B/01%%20x.mp3\nhttp://radio/x\n../../a.mp3\n'; } \
  > "$out/fuzz_playlists/urls.m3u8"
{ printf '\x02'; printf '[playlist]\nNumberOfEntries=2\nFile2=a.mp3\nTitle2=A - B\nLength2=-1\nFile1=/music/A/B/01.mp3\nLength1=1\n'; } \
  > "$out/fuzz_playlists/list.pls"
{ printf '\x03'; printf '<?xml version="1.0"?><playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList>'
  printf '<track><location>a.mp3</location><title>C</title><creator>A - B</creator><duration>999</duration></track>'
  printf '<track><title>Un</title><creator>A</creator></track></trackList></playlist>'; } > "$out/fuzz_playlists/list.xspf"
{ printf '\x03'; printf '<?xml version="1.0"?><!DOCTYPE playlist [<!ENTITY a "lol"><!ENTITY b "&a;&a;&a;">]>'
  printf '<playlist><trackList><track><title>&b;</title></track></trackList></playlist>'; } > "$out/fuzz_playlists/entities.xspf"

touch "$out/.done"
