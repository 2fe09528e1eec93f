#pragma once
// Tag reading: one audio file in, the metadata the library stores out.
#include <QByteArray>
#include <QString>

class CoverMemo;

struct TrackTags {
    QString title;
    QString artist;
    QString album;
    QString year;  // at most 4 characters, as the tag gives them
    QString genre;
    double duration = 0.0;  // seconds
    QString cover_path;  // cleaned embedded cover, or empty
    int disc_number = 0;   // from "1/2"; 0 when the tags give no usable number
    int track_number = 0;  // from "3/12"; the same
    int disc_count = 0;    // the "2" of "1/2", or its own tag; 0 when unknown
    QString album_artist = {};  // ID3 TPE2, Vorbis ALBUMARTIST, MP4 aART; empty when none
    bool compilation = false;  // ID3 TCMP, Vorbis COMPILATION, MP4 cpil
    // A cover could not be written on our side while this file was read (a
    // full disk): its tags are read again at the next pass.
    bool cover_unsure = false;
};

// Starts from the file-name guess, overwrites it with the tags that say
// something, reads the stream length and cleans the first embedded picture
// into the covers folder (through `memo` when given: a picture already
// cleaned in this scan is written again from memory). Never fails: errors
// leave fields at their start.
TrackTags extract_tags(const QString& path, CoverMemo* memo = nullptr);

// The picture extract_tags would clean: the first ID3v2 attached picture in
// tag order, whatever its type, else the first MP4 cover; in FLAC, Ogg
// Vorbis and Opus files the first front cover among their pictures, else
// their first picture. Empty when none.
QByteArray first_embedded_picture(const QString& path);
