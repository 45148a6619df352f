// QzUseCLibOgg.cpp: the Ogg Vorbis kind of SoundDecoder, through libvorbisfile reading
// the decoder's stream. Callers hold the library lock.
//
// A stream whose length is unknown (negative total) or whose PCM would pass INT32_MAX
// bytes is refused at open. A hole in the data is skipped and the read goes on. Any other
// error of a read, or of a seek other than one refused for its target, marks the file
// damaged: the sound ends where it failed, a log line says so, and the file is neither read
// nor sought again. A file whose pages are whole but whose packets are not has been seen
// to make libvorbis divide by zero on the next read, whether or not a seek came between.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "QzUseCLibCodec.h"
#include "QzWinLog.h"

namespace {

constexpr int kOggBlockSize = 4096;
// libvorbisfile looks this far for the first page before it calls a stream not Ogg.
constexpr int64_t kOggFirstPageReach = 65536;
constexpr int kOggScanRead = 65536;

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source) {
    ReadStream* stream = static_cast<ReadStream*>(source);
    if (stream == nullptr || size == 0 || count == 0) return 0;
    if (size > INT_MAX) return 0;
    if (count > INT_MAX) count = INT_MAX;
    int read = stream->functions.read(buffer, static_cast<int>(size), static_cast<int>(count), stream->data);
    return read < 0 ? 0 : static_cast<size_t>(read);
}

int OggSeekCallback(void* source, ogg_int64_t offset, int origin) {
    ReadStream* stream = static_cast<ReadStream*>(source);
    if (stream == nullptr || offset < INT_MIN || offset > INT_MAX) return -1;
    return stream->functions.seek(stream->data, static_cast<int>(offset), origin);
}

int OggCloseCallback(void*) { return 0; }  // the stream belongs to the decoder's owner

long OggTellCallback(void* source) {
    ReadStream* stream = static_cast<ReadStream*>(source);
    if (stream == nullptr) return -1;
    return stream->functions.tell(stream->data);
}

// libvorbisfile gives up on a page it has not found within this many bytes while it
// reads a link's headers.
constexpr int64_t kOggHeaderReach = 65536;
// The longest page: a 27-byte header, 255 lacing values and 255 segments of 255 bytes.
constexpr int kOggLongestPage = 27 + 255 + 255 * 255;

// The Vorbis headers of one link of a chain, read from its pages as libvorbisfile reads
// them at open: the first beginning page whose first packet is a Vorbis identification
// header names the link's Vorbis stream, and that stream's next two packets must be its
// comment and setup headers.
class OggLinkHeaders {
public:
    OggLinkHeaders() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~OggLinkHeaders() { Clear(); }
    OggLinkHeaders(const OggLinkHeaders&) = delete;
    OggLinkHeaders& operator=(const OggLinkHeaders&) = delete;

    // A new link: nothing of the last one is kept.
    void Reset() {
        Clear();
        serials_.clear();
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    bool Complete() const { return headers_ == 3; }
    bool Has(int serial) const { return std::find(serials_.begin(), serials_.end(), serial) != serials_.end(); }

    // A beginning page; false when the link is no Vorbis link libvorbisfile takes: a
    // serial number twice among its beginning pages, or a damaged identification header.
    bool Begin(ogg_page* page) {
        const int serial = ogg_page_serialno(page);
        if (Has(serial)) return false;
        serials_.push_back(serial);
        if (tracking_) return true;
        ogg_stream_init(&stream_, serial);
        ogg_stream_pagein(&stream_, page);
        ogg_packet packet;
        if (ogg_stream_packetout(&stream_, &packet) <= 0 || !vorbis_synthesis_idheader(&packet)) {
            ogg_stream_clear(&stream_);
            return true;
        }
        tracking_ = true;
        if (vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
        headers_ = 1;
        return TakePackets();
    }
    // Any later page of the link; false when the Vorbis stream's headers are damaged.
    bool Take(ogg_page* page) {
        if (!tracking_ || headers_ == 3 || ogg_page_serialno(page) != stream_.serialno) return true;
        ogg_stream_pagein(&stream_, page);  // a page out of order is libogg's hole, below
        return TakePackets();
    }

private:
    bool TakePackets() {
        ogg_packet packet;
        while (headers_ < 3) {
            const int got = ogg_stream_packetout(&stream_, &packet);
            if (got == 0) break;
            if (got < 0 || vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0) return false;
            headers_++;
        }
        return true;
    }
    void Clear() {
        if (tracking_) ogg_stream_clear(&stream_);
        tracking_ = false;
        headers_ = 0;
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }

    ogg_stream_state stream_ = {};
    bool tracking_ = false;
    int headers_ = 0;
    std::vector<int> serials_;  // the link's beginning pages
    vorbis_info info_;
    vorbis_comment comment_;
};

// Where a page could begin inside the page at `at` (n bytes): each "OggS" after its first
// byte, and its last bytes when they start one.
void NoteCapturesInside(const ogg_page& page, int64_t at, long n, std::vector<int64_t>* candidates) {
    const unsigned char* bytes = page.header;  // header and body lie together in the sync buffer
    for (const unsigned char* p = bytes + 1;;) {
        p = static_cast<const unsigned char*>(memmem(p, static_cast<size_t>(bytes + n - p), "OggS", 4));
        if (p == nullptr) break;
        candidates->push_back(at + (p - bytes));
        p++;
    }
    for (long tail = 3; tail >= 1; tail--) {
        if (n > tail && std::memcmp(bytes + n - tail, "OggS", static_cast<size_t>(tail)) == 0)
            candidates->push_back(at + n - tail);
    }
}

// True when a whole page with a right checksum begins at `at` in the stream.
bool PageBeginsAt(ReadStream* stream, ogg_sync_state* sync, int64_t at) {
    if (at < 0 || at > INT_MAX) return false;
    // The kinds of stream answer a seek differently; where it landed tells.
    stream->functions.seek(stream->data, static_cast<int>(at), kSeekFromStart);
    if (stream->functions.tell(stream->data) != at) return false;
    ogg_sync_reset(sync);
    char* buffer = ogg_sync_buffer(sync, kOggLongestPage);
    const size_t got = buffer != nullptr ? OggReadCallback(buffer, 1, kOggLongestPage, stream) : 0;
    ogg_sync_wrote(sync, static_cast<long>(got));
    ogg_page page;
    return ogg_sync_pageseek(sync, &page) > 0;
}

// The pages are walked from the start, and a file is refused when a link would fail to
// open as libvorbisfile opens one, when a page belongs to a stream its link never began,
// or when a page with a right checksum begins inside another page (a seek landing there
// finds a page the walk from the start never saw). libvorbisfile would refuse or misread
// such files: it maps a chain by seeking into it, and a stray page of an earlier link
// makes it take the chain for one link, over which its seeks then read pages wrongly
// (libogg has been seen to move a negative length there). A stream without a page near
// its start is left for libvorbisfile to refuse. `links` counts the links walked.
bool OggChainIsWhole(ReadStream* stream, int* links) {
    const int64_t start = stream->functions.tell(stream->data);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    OggLinkHeaders link;
    std::vector<int64_t> captures;  // where pages could hide inside others
    bool inBeginning = false, anyPage = false, whole = true;
    int64_t scanned = 0, offset = 0, skipped = 0;
    ogg_page page;
    for (;;) {
        const long n = ogg_sync_pageseek(&sync, &page);
        if (n < 0) {  // bytes skipped to the next capture pattern
            offset -= n;
            skipped -= n;
            continue;
        }
        if (n == 0) {
            if (!anyPage && scanned > kOggFirstPageReach) break;
            char* buffer = ogg_sync_buffer(&sync, kOggScanRead);
            const size_t got = buffer != nullptr ? OggReadCallback(buffer, 1, kOggScanRead, stream) : 0;
            if (got == 0) break;
            ogg_sync_wrote(&sync, static_cast<long>(got));
            scanned += static_cast<int64_t>(got);
            continue;
        }
        NoteCapturesInside(page, offset, n, &captures);
        offset += n;
        const int64_t gap = skipped;
        skipped = 0;
        const bool startsLink = ogg_page_bos(&page) && !inBeginning;
        // While a link's headers are read, libvorbisfile looks for each next page only so far.
        if (anyPage && !startsLink && !link.Complete() && gap >= kOggHeaderReach) {
            whole = false;
            break;
        }
        if (ogg_page_bos(&page)) {
            if (startsLink) {
                if (anyPage && !link.Complete()) {
                    whole = false;
                    break;
                }
                link.Reset();
                inBeginning = true;
                ++*links;
            }
            anyPage = true;
            if (!link.Begin(&page)) {
                whole = false;
                break;
            }
            continue;
        }
        // A page of a stream the link never began is no part of a chain.
        if (!anyPage || !link.Has(ogg_page_serialno(&page))) {
            whole = false;
            break;
        }
        inBeginning = false;
        if (!link.Take(&page)) {
            whole = false;
            break;
        }
    }
    if (whole && anyPage && !link.Complete()) whole = false;
    for (size_t i = 0; whole && i < captures.size(); i++) {
        if (PageBeginsAt(stream, &sync, start + captures[i])) whole = false;
    }
    ogg_sync_clear(&sync);
    return whole;
}

// libvorbisfile's open (1.3.7, the version the build links) maps a chain of links, and
// two of its ways out keep what they took:
// - _bisect_forward_serialno reads each later link's headers (_fetch_headers) into a
//   vorbis_info, a vorbis_comment and a list of the link's serial numbers that live on its
//   stack until the links after it are mapped; when mapping them fails, it returns the
//   failure and loses all three, for every link read so far after the first.
// - _fetch_headers, failing there, clears the link's headers but not the serial number list
//   it has begun (unless the failure is a serial number seen twice, which frees it).
// Mapping a later link fails when a seek is refused, a read fails (no bytes, errno set), or
// the page the search finds where the link should begin does not start a Vorbis link whose
// three headers follow, each page within 64 KB of the last. The open of the first link
// and every later failure free what they took. So, for a chain the walk above accepted,
// the open's link search is run over the same stream, with libvorbisfile's own header
// reading (ov_test_callbacks on each link), and a file on which it fails is refused before
// libvorbisfile maps it. A single link the walk accepted needs no search: every page a
// seek can find there is one the walk saw, of a stream the link began, so libvorbisfile
// finds the last page in the first link and maps no other.

constexpr int64_t kVorbisfileChunk = 65536;  // how far libvorbisfile looks back for a page, and for a link's next page
constexpr int kVorbisfileRead = 2048;        // its reads while it looks for pages

// Where libvorbisfile's search stands in the stream: an offset, and the page framer over
// the bytes read from there.
class PageCursor {
public:
    explicit PageCursor(ReadStream* stream) : stream_(stream) { ogg_sync_init(&sync_); }
    ~PageCursor() { ogg_sync_clear(&sync_); }
    PageCursor(const PageCursor&) = delete;
    PageCursor& operator=(const PageCursor&) = delete;

    int64_t Offset() const { return offset_; }

    // _seek_helper: a cursor already there reads on. False when the stream refuses.
    bool Seek(int64_t at) { return at == offset_ || Jump(at); }
    // The same place read afresh, after other reads moved the stream.
    bool Jump(int64_t at) {
        if (OggSeekCallback(stream_, at, kSeekFromStart) == -1) return false;
        offset_ = at;
        ogg_sync_reset(&sync_);
        return true;
    }

    // _get_next_page: the offset of the next page that begins within `reach` bytes (-1:
    // anywhere), the cursor past it; kNoPage, or kReadFailed when a read failed.
    static constexpr int64_t kNoPage = -1, kReadFailed = -2;
    int64_t Next(ogg_page* page, int64_t reach) {
        const int64_t boundary = reach > 0 ? offset_ + reach : reach;
        for (;;) {
            if (boundary > 0 && offset_ >= boundary) return kNoPage;
            const long more = ogg_sync_pageseek(&sync_, page);
            if (more < 0) {
                offset_ -= more;
            } else if (more > 0) {
                const int64_t at = offset_;
                offset_ += more;
                return at;
            } else {
                if (boundary == 0) return kNoPage;
                char* buffer = ogg_sync_buffer(&sync_, kVorbisfileRead);
                if (buffer == nullptr) return kReadFailed;
                errno = 0;
                const size_t got = OggReadCallback(buffer, 1, kVorbisfileRead, stream_);
                if (got == 0) return errno != 0 ? kReadFailed : kNoPage;
                ogg_sync_wrote(&sync_, static_cast<long>(got));
            }
        }
    }

private:
    ReadStream* stream_;
    ogg_sync_state sync_;
    int64_t offset_ = -1;
};

// The stream from `base` on, as libvorbisfile sees a file opened there.
struct StreamFrom {
    ReadStream* stream;
    int64_t base;
    int64_t position;
    bool placed;
};

size_t StreamFromRead(void* buffer, size_t size, size_t count, void* source) {
    StreamFrom* from = static_cast<StreamFrom*>(source);
    if (!from->placed) {
        if (OggSeekCallback(from->stream, from->base, kSeekFromStart) == -1) return 0;
        from->placed = true;
    }
    const size_t got = OggReadCallback(buffer, size, count, from->stream);
    from->position += static_cast<int64_t>(got * size);
    return got;
}

// One link's headers as libvorbisfile reads them: its Vorbis stream, the serial numbers of
// its beginning pages, and where its data begins (from the link's start).
struct LinkHeaders {
    int serial = 0;
    std::vector<int> serials;
    int64_t dataOffset = 0;
};

// _fetch_headers from `at`: libvorbisfile's own reading of a link's headers, through
// ov_test_callbacks, which frees everything whether it succeeds or fails.
bool ReadLinkHeaders(ReadStream* stream, int64_t at, LinkHeaders* link) {
    StreamFrom from = {stream, at, 0, false};
    ov_callbacks callbacks = {StreamFromRead, nullptr, nullptr, nullptr};
    OggVorbis_File file;
    if (ov_test_callbacks(&from, &file, nullptr, 0, callbacks) != 0) return false;
    link->serial = file.os.serialno;
    link->serials.assign(file.serialnos + 2, file.serialnos + 2 + file.serialnos[1]);
    link->dataOffset = file.offset;
    ov_clear(&file);
    return true;
}

bool HasSerial(const std::vector<int>& serials, int serial) {
    return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

// _get_prev_page_serial from the end: the last page, or the last of `serial`'s pages when
// no page of another link follows it in the bytes searched (then `serial` stays).
bool FindLastPage(PageCursor* cursor, int64_t end, const std::vector<int>& serials, int* serial, int64_t* at) {
    int64_t begin = end, preferred = -1, last = -1;
    int lastSerial = -1;
    while (last == -1) {
        // libvorbisfile would look at the start of the stream for ever.
        if (begin == 0) return false;
        begin = std::max<int64_t>(begin - kVorbisfileChunk, 0);
        if (!cursor->Seek(begin)) return false;
        while (cursor->Offset() < end) {
            ogg_page page;
            const int64_t found = cursor->Next(&page, end - cursor->Offset());
            if (found == PageCursor::kReadFailed) return false;
            if (found < 0) break;
            lastSerial = ogg_page_serialno(&page);
            last = found;
            if (lastSerial == *serial) preferred = found;
            if (!HasSerial(serials, lastSerial)) preferred = -1;
        }
    }
    if (preferred >= 0) {
        *at = preferred;
    } else {
        *serial = lastSerial;
        *at = last;
    }
    return true;
}

// True when libvorbisfile's open of the stream would map every link, or fail only where
// it frees what it took. Runs the open's steps over the stream (which ends wherever).
bool VorbisfileMapsLinks(ReadStream* stream) {
    // _ov_open1: the first link's headers, read from where the stream stands.
    const int64_t start = OggTellCallback(stream);
    LinkHeaders link;
    if (!ReadLinkHeaders(stream, start, &link)) return false;
    // A stream that cannot seek is read as it comes, with no link search.
    OggSeekCallback(stream, start, kSeekFromStart);
    if (OggSeekCallback(stream, 0, kSeekFromCurrent) == -1) return true;
    // _open_seekable2: the last page from the end.
    OggSeekCallback(stream, 0, kSeekFromEnd);
    const int64_t streamEnd = OggTellCallback(stream);
    if (streamEnd < 0) return false;
    PageCursor cursor(stream);
    int endSerial = link.serial;
    int64_t end = 0;
    if (!FindLastPage(&cursor, streamEnd, link.serials, &endSerial, &end)) return false;
    // _bisect_forward_serialno, one link at a time: while the last page belongs to no
    // link mapped yet, the next link begins at the first page of a stream the current
    // link did not begin, found by bisection.
    int64_t searched = link.dataOffset;
    while (!HasSerial(link.serials, endSerial)) {
        int64_t endSearched = end, next = end;
        while (searched < endSearched) {
            const int64_t bisect = endSearched - searched < kVorbisfileChunk ? searched : (searched + endSearched) / 2;
            if (!cursor.Seek(bisect)) return false;
            ogg_page page;
            const int64_t found = cursor.Next(&page, -1);
            if (found == PageCursor::kReadFailed) return false;
            if (found < 0 || !HasSerial(link.serials, ogg_page_serialno(&page))) {
                endSearched = bisect;
                if (found >= 0) next = found;
            } else {
                searched = cursor.Offset();
            }
        }
        // (It then looks back for the link's last granule position, which only reads.)
        if (!cursor.Jump(next) || !ReadLinkHeaders(stream, next, &link)) return false;
        // _initial_pcmoffset: the pages up to the new link's first granule position.
        if (!cursor.Jump(next + link.dataOffset)) return false;
        for (;;) {
            ogg_page page;
            if (cursor.Next(&page, -1) < 0 || ogg_page_bos(&page)) break;
            if (ogg_page_serialno(&page) == link.serial && ogg_page_granulepos(&page) != -1) break;
        }
        searched = cursor.Offset();
    }
    return true;
}

// From here on the file is left alone; said once.
void MarkOggDamaged(OggDecoderState* ogg) {
    if (ogg->damaged) return;
    ogg->damaged = 1;
    WriteLogFormat("音声データの変換に失敗しました");
}

}  // namespace

int OpenOggDecoder(SoundDecoder* decoder) {
    OggDecoderState* ogg = &decoder->kind.ogg;
    ogg->oggOpen = 0;
    ogg->damaged = 0;
    ov_callbacks callbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
    ReadStream* stream = &decoder->stream;
    const int start = stream->functions.tell(stream->data);
    int links = 0;
    bool opens = OggChainIsWhole(stream, &links);
    stream->functions.seek(stream->data, start, kSeekFromStart);
    if (opens && links > 1) {
        opens = VorbisfileMapsLinks(stream);
        stream->functions.seek(stream->data, start, kSeekFromStart);
    }
    if (!opens) return -1;
    if (ov_open_callbacks(&decoder->stream, &ogg->vorbisFile, nullptr, 0, callbacks) != 0) return -1;
    ogg->oggOpen = 1;

    int32_t bytes = oggBytesPerSample;
    vorbis_info* info = ov_info(&ogg->vorbisFile, -1);
    ogg_int64_t frames = ov_pcm_total(&ogg->vorbisFile, -1);
    if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || info->rate > INT_MAX ||
        frames < 0 || frames > INT32_MAX / (info->channels * bytes)) {
        CloseOggDecoder(decoder);
        return -1;
    }

    WAVEFORMATEX* format = &decoder->format;
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = static_cast<WORD>(info->channels);
    format->nSamplesPerSec = static_cast<DWORD>(info->rate);
    format->wBitsPerSample = static_cast<WORD>(8 * bytes);
    format->nBlockAlign = static_cast<WORD>(bytes * info->channels);
    format->nAvgBytesPerSec = static_cast<DWORD>(format->nBlockAlign) * format->nSamplesPerSec;
    format->cbSize = 0;
    ogg->bytesPerSample = bytes;
    decoder->blockSize = kOggBlockSize;
    decoder->decoderKind = kSoundDecoderOgg;
    return 0;
}

int CloseOggDecoder(SoundDecoder* decoder) {
    OggDecoderState* ogg = &decoder->kind.ogg;
    if (ogg->oggOpen == 1) {
        ov_clear(&ogg->vorbisFile);
        ogg->oggOpen = 0;
    }
    return 0;
}

int DecodeOggBlock(SoundDecoder* decoder) {
    OggDecoderState* ogg = &decoder->kind.ogg;
    if (ogg->oggOpen != 1 || ogg->damaged || decoder->blockBuffer == nullptr || decoder->blockSize <= 0) return -1;
    int word = ogg->bytesPerSample;
    for (;;) {
        int bitstream = 0;
        long got = ov_read(&ogg->vorbisFile, static_cast<char*>(decoder->blockBuffer), decoder->blockSize, 0, word,
                           word == 1 ? 0 : 1, &bitstream);
        if (got == OV_HOLE) continue;
        if (got < 0) MarkOggDamaged(ogg);
        if (got <= 0) return -1;
        decoder->blockValid = static_cast<int32_t>(got);
        return 0;
    }
}

int SeekOggDecoder(SoundDecoder* decoder, int frame) {
    OggDecoderState* ogg = &decoder->kind.ogg;
    // A target past the end is refused (OV_EINVAL) before anything moves: no sign of damage.
    if (ogg->oggOpen == 1 && !ogg->damaged) {
        const int result = ov_pcm_seek(&ogg->vorbisFile, frame);
        if (result != 0 && result != OV_EINVAL) MarkOggDamaged(ogg);
    }
    decoder->blockValid = 0;
    decoder->blockOffset = 0;
    decoder->outputPos = static_cast<int32_t>(static_cast<int64_t>(frame) * decoder->format.nBlockAlign);
    return 0;
}

int GetOggDecodedSize(SoundDecoder* decoder) {
    OggDecoderState* ogg = &decoder->kind.ogg;
    ogg_int64_t frames = ov_pcm_total(&ogg->vorbisFile, -1);
    if (frames < 0) return 0;
    return static_cast<int>(frames * decoder->format.nChannels * ogg->bytesPerSample);
}
