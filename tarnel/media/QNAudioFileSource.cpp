/*
 * Plays one audio file as directed by a list with one position and one set of flags per sample.
 * Samples go from the reader through the scrubber and then through the resampler, or straight to
 * the output when the ratio is exactly 1 and the buffer has two channels. prepareToPlay sets the
 * ratio, the resampler and the fade ramp; update then supplies the list, and getNextAudioBlock
 * cuts the block at the events in it. Just a pointer to the list is kept, so the list has to stay
 * alive until it is replaced. The rest saves and restores the source as XML and describes it in
 * text.
 */
#include "tarnel/media/QNAudioFileSource.h"

#include "tarnel/coreext/ZKTimeHMS.h"
#include "tarnel/media/QNAudioScrubbingSource.h"
#include "tarnel/media/QNAudioUtils.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/xml/ZKXmlTools.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// What the source holds before its first update: one zero entry, as a new list has.
const zk::Positions& initialPositions()
{
    static const zk::Positions initial;
    return initial;
}

// Stands in between prepareToPlay and the next update, so a block played in that gap finds no
// entries. It is static because the source keeps a bare pointer to it.
const zk::Positions& noPositions()
{
    static const zk::Positions none = [] {
        zk::Positions p;
        p.setSize(0);
        return p;
    }();
    return none;
}

} // namespace

// The resampler's input: the scrubber, after samples handed to it once.
class AudioFileSource::ResamplerInput : public juce::AudioSource
{
public:
    explicit ResamplerInput(AudioScrubbingSource& source) : scrubber(source) {}

    // The next read begins with these two samples a channel.
    void hold(const float (&samples)[2][2])
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 2; ++i)
                held[ch][i] = samples[ch][i];
        heldCount = 2;
    }

    // The next prepare passes these on instead of the resampler's own, which come from the
    // larger block it is prepared for.
    void prepareNextFor(int samplesPerBlockExpected, double sampleRate)
    {
        // A block size above 0 also marks the values as waiting; prepareToPlay sets it back to 0,
        // so they serve a single prepare.
        nextBlock = samplesPerBlockExpected;
        nextRate = sampleRate;
    }

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override
    {
        if (nextBlock > 0)
        {
            samplesPerBlockExpected = nextBlock;
            sampleRate = nextRate;
            nextBlock = 0;
        }
        scrubber.prepareToPlay(samplesPerBlockExpected, sampleRate);
    }
    void releaseResources() override { scrubber.releaseResources(); }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override
    {
        // Held samples may be spread over several reads. With two held and a request for one, k is
        // 1 and held[ch][0] goes out; the next read starts at index 2 - 1 = 1 and delivers the
        // second.
        const int k = std::min(heldCount, info.numSamples);
        if (k > 0)
        {
            const int channels = std::min(2, info.buffer->getNumChannels());
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < k; ++i)
                    info.buffer->setSample(ch, info.startSample + i, held[ch][2 - heldCount + i]);
            heldCount -= k;
        }
        // A request met entirely from the held samples leaves the scrubber's position alone.
        if (info.numSamples > k)
            scrubber.getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample + k, info.numSamples - k));
    }

private:
    AudioScrubbingSource& scrubber;
    // Per channel, the older sample comes first.
    float held[2][2] = {};
    int heldCount = 0;
    int nextBlock = 0;
    double nextRate = 0.0;
};

AudioFileSource::AudioFileSource(juce::AudioFormatReader* fileReader, const juce::File& sourceFile, bool ownsReader)
    : reader(fileReader),
      fileSampleRate(fileReader ? fileReader->sampleRate : 0.0),
      fileLength(fileReader ? (long long)fileReader->lengthInSamples : 0),
      positions(&initialPositions()),
      file(sourceFile)
{
    auto readerSource = std::make_shared<juce::AudioFormatReaderSource>(fileReader, ownsReader);
    scrubber = std::make_unique<AudioScrubbingSource>(std::move(readerSource));
    resamplerInput = std::make_unique<ResamplerInput>(*scrubber);
    // The false leaves the input owned by resamplerInput; the resampler must not delete it.
    resampler = std::make_unique<juce::ResamplingAudioSource>(resamplerInput.get(), false, 2);
    setName("AudioFileSource", true);
    nodeName = "AudioFileSource";
    pathChanged();
    // Gives the whole chain a usable state before any device settings are known. No values are
    // waiting in the input, so the resampler's own reach the scrubber.
    resampler->prepareToPlay(4096, 44100.0);
}

AudioFileSource::~AudioFileSource()
{
    // The release travels through the resampler's input to the scrubber, so it has to happen while
    // all three still exist.
    resampler->releaseResources();
}

// Returns null for a file that has no reader or no samples; the unique_ptr then frees a reader
// that was opened.
AudioFileSource* AudioFileSource::createForFile(const juce::File& sourceFile)
{
    std::unique_ptr<juce::AudioFormatReader> fileReader(createReaderForFile(sourceFile));
    if (!fileReader || fileReader->lengthInSamples <= 0)
        return nullptr;
    // The true passes ownership of the reader to the reader source inside the new object, hence
    // the release here.
    auto* source = new AudioFileSource(fileReader.release(), sourceFile, true);
    registerAudioObject(source);
    return source;
}

void AudioFileSource::prepareToPlay(int32_t samplesPerBlockExpected, double sampleRate)
{
    // With unchanged settings the resampler keeps its buffers and filter state; the list, ratio
    // and ramp below are set again regardless.
    if (samplesPerBlockExpected != deviceBlockSize || sampleRate != deviceSampleRate)
    {
        deviceBlockSize = samplesPerBlockExpected;
        deviceSampleRate = sampleRate;
        resampler->releaseResources();
        // The resampler grows its buffer in the first block that needs more, which allocates on
        // the device thread: for a file at another rate that is the first block it plays. It is
        // prepared here for a block that any speed up to maxPreparedSpeed fits in; its input gets
        // what the device's block would have given it, so what is heard stays the same.
        const double current = std::max(0.00001, resampler->getResamplingRatio());
        // JUCE's resampler multiplies its block size by its present ratio, so the wanted input
        // size is divided by that ratio first. For 512 samples of an 88200 Hz file on a 44100 Hz
        // device, fileRatio is 2 and widest is 1024 * maxPreparedSpeed + 16. The cap at 1 << 30
        // keeps the conversion to int in range when the present ratio is tiny.
        const double fileRatio = sampleRate > 0.0 ? fileSampleRate / sampleRate : 1.0;
        const double widest = double(std::max(1, samplesPerBlockExpected)) * fileRatio * maxPreparedSpeed + 16.0;
        const int resamplerBlock = int(std::min(std::ceil(widest / current), double(1 << 30)));
        // Has to come before the resampler is prepared, because that call prepares the input in
        // turn and uses up these values.
        resamplerInput->prepareNextFor(juce::roundToInt(samplesPerBlockExpected * current), sampleRate * current);
        resampler->prepareToPlay(resamplerBlock, sampleRate);
        // The resampler's filter starts again from zero.
        directTail[0][0] = directTail[0][1] = directTail[1][0] = directTail[1][1] = 0.0f;
    }
    positions = &noPositions();
    // Kept in step with the empty list, so the next block takes the path without flags.
    listFlags = 0;
    // File samples consumed per device sample: 44100 Hz on a 48000 Hz device gives 0.91875. The
    // floor below keeps the product with the speed above zero when the speed is 0.
    rateRatio = sampleRate > 0.0 ? fileSampleRate / sampleRate : 1.0;
    resampler->setResamplingRatio(std::max(0.00001, rateRatio * speed));

    // Four milliseconds, 192 samples at 48000 Hz. The ramp is half a cosine: 0 at the first
    // sample, 0.5 at sample 96 and just under 1 at the last.
    const int fadeLength = std::max(0, int(sampleRate * 0.004));
    fadeIn.setSize(2, fadeLength, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* ramp = fadeIn.getWritePointer(ch);
        for (int i = 0; i < fadeLength; ++i)
            ramp[i] = float(0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * i / fadeLength));
    }
    // A fade under way may be longer than the new ramp; without the cap its read index, fadeLength
    // - fadeInRemaining, would turn negative.
    fadeInRemaining = std::min(fadeInRemaining, fadeLength);
}

void AudioFileSource::update(const zk::TimeInfo& info, const zk::Positions& newPositions)
{
    positions = &newPositions;
    speed = newPositions.userFactor;
    // Most blocks start and stop nothing: one pass without branches finds out.
    uint32_t any = 0;
    for (size_t i = 0; i < newPositions.size(); ++i)
        any |= newPositions[i].flags;
    // The union of all flags in the list; zero lets getNextAudioBlock skip its walk over the
    // entries.
    listFlags = any;
    if (any & (startedFlag | stoppedFlag))
        for (size_t i = 0; i < newPositions.size(); ++i)
        {
            // The last start or stop in the list decides, and a start wins within one entry. This
            // sets running only; playing follows when getNextAudioBlock reaches the entry, so
            // sound begins and ends at the right sample.
            const uint32_t f = newPositions[i].flags;
            if (f & startedFlag)
                running = true;
            else if (f & stoppedFlag)
                running = false;
        }
    // A file source's container is empty unless its saved state brought parameters: an empty one
    // updates nothing, under a lock taken every block.
    if (params->hasParams())
        params->update(info);
}

// Starts the parameters only. The file itself starts when a list with a Started flag arrives
// through update.
void AudioFileSource::start(double phase, const zk::TimeUnit& at, const zk::TimeUnit& end)
{
    params->start(phase, at, end);
}

void AudioFileSource::stop(const zk::TimeUnit& at)
{
    params->stop(at);
    // A stop at a later time is left to the Stopped flag in a list; an immediate one silences the
    // source without waiting for a list.
    if (at.isImmediately())
    {
        running = false;
        playing = false;
        scrubber->stop();
    }
}

// In milliseconds: 441000 samples at 44100 Hz give 10000.
double AudioFileSource::getDuration()
{
    return fileSampleRate > 0.0 ? double(fileLength) * 1000.0 / fileSampleRate : 0.0;
}

double AudioFileSource::getResamplingRatio() const
{
    return resampler->getResamplingRatio();
}

// Maps a fraction of the file to a sample: in a file of 1000 samples 0.5 gives 500, and 1.0 or
// more gives 999. The negated test also sends NaN to 0, and an empty file yields 0.
long long AudioFileSource::sampleIndexOf(double value) const
{
    if (!(value >= 0.0))
        return 0;
    if (value >= 1.0)
        return std::max(0LL, fileLength - 1);
    return std::min(std::max(0LL, fileLength - 1), (long long)std::floor(value * double(fileLength)));
}

// Plays the samples from (inclusive) to to (exclusive), both counted from info.startSample; an
// empty or reversed range does nothing and moves no position.
void AudioFileSource::render(const juce::AudioSourceChannelInfo& info, int from, int to)
{
    if (to <= from)
        return;
    const juce::AudioSourceChannelInfo part(info.buffer, info.startSample + from, to - from);
    if (!direct)
    {
        resampler->getNextAudioBlock(part);
        return;
    }
    scrubber->getNextAudioBlock(part);
    // The last two samples of each channel are remembered, so that leaveDirect can continue from
    // them. Two channels can be assumed here, since direct play is left as soon as a buffer has
    // another number.
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* last = info.buffer->getReadPointer(ch, part.startSample + part.numSamples - 1);
        // A part of one sample has no predecessor in this part, so the newer remembered sample
        // moves down to become the older one. This must happen before the next line overwrites it.
        directTail[ch][0] = part.numSamples > 1 ? last[-1] : directTail[ch][1];
        directTail[ch][1] = *last;
    }
}

// Moves from direct play to the resampler without a gap. At ratio 1 the two samples rendered into
// primeBlock use up the two held ones, so the first output that is heard continues with the
// scrubber's next sample. The samples must be held before that render, and the caller sets the
// real ratio afterwards.
void AudioFileSource::leaveDirect()
{
    direct = false;
    resampler->flushBuffers();
    resampler->setResamplingRatio(1.0);
    resamplerInput->hold(directTail);
    resampler->getNextAudioBlock(juce::AudioSourceChannelInfo(&primeBlock, 0, 2));
}

// Carries a fade across blocks. With a ramp of 192 and blocks of 128, the first block uses ramp
// samples 0 to 127 and leaves 64, and the next one goes on at index 192 - 64 = 128.
void AudioFileSource::applyFadeIn(const juce::AudioSourceChannelInfo& info, int from)
{
    if (fadeInRemaining <= 0)
        return;
    const int fadeLength = fadeIn.getNumSamples();
    const int k = std::min(fadeInRemaining, info.numSamples - from);
    if (k <= 0)
        return;
    const int channels = std::min(2, info.buffer->getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply(info.buffer->getWritePointer(ch, info.startSample + from),
                                              fadeIn.getReadPointer(ch, fadeLength - fadeInRemaining), k);
    fadeInRemaining -= k;
}

void AudioFileSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    const double ratio = std::max(0.00001, speed * rateRatio);
    // The comparison is exact, as even a slightly different ratio needs interpolation. Direct play
    // is entered only at a start from silence but left at any block, so a return to ratio 1 during
    // play stays with the resampler.
    const bool directFits = ratio == 1.0 && info.buffer->getNumChannels() == 2;
    if (direct && !directFits)
        leaveDirect();
    // The setter takes the resampler's lock; the ratio is the same block after block.
    if (resampler->getResamplingRatio() != ratio)
        resampler->setResamplingRatio(ratio);
    const zk::Positions& list = *positions;
    const int n = info.numSamples;
    const auto clear = [&](int from, int to) {
        if (to > from)
            info.buffer->clear(info.startSample + from, to - from);
    };
    // Both must be off. After update has seen a stop, running is false while playing is still
    // true, and the walk below has to play up to the stopping entry.
    if (!running && !playing)
    {
        clear(0, n);
        return;
    }

    // Entries past the list (a block longer than the positions) carry no flags.
    const int flagged = int(std::min<size_t>(size_t(std::max(0, n)), list.size()));
    if (listFlags == 0)
    {
        // Most blocks carry no flags at all: of the pass below only turning scrubbing off is left.
        if (flagged > 0)
            scrubber->setScrubbing(false);
        if (playing)
        {
            render(info, 0, n);
            applyFadeIn(info, 0);
        }
        else
        {
            clear(0, n);
        }
        return;
    }

    // s is where the part not yet written begins, and r is the first entry of the current silent
    // run, or -1. For a block of 512 with Started at entry 100, samples 0 to 99 are cleared, s
    // becomes 100, and the end of the block renders 100 to 511 with the fade.
    int s = 0;
    int r = -1;
    bool finished = false;
    for (int i = 0; i < flagged; ++i)
    {
        if (list[size_t(i)].flags == 0 && (r < 0 || finished))
        {
            // Outside a silent run an unflagged entry only turns scrubbing off: the run of them
            // up to the next flagged one does that once.
            while (i + 1 < flagged && list[size_t(i) + 1].flags == 0)
                ++i;
            scrubber->setScrubbing(false);
            continue;
        }
        const zk::Position& entry = list[size_t(i)];
        const uint32_t f = entry.flags;
        scrubber->setScrubbing((f & scrubbingFlag) != 0);
        // Once finished is set an open run is no longer closed, so everything from r on is cleared
        // at the end of the block.
        if (r < 0 && (f & (notPlayingFlag | durationIsZeroFlag)))
            r = i;
        else if (!finished && r >= 0 && !(f & notPlayingFlag))
        {
            clear(r, i);
            r = -1;
        }
        if (f & finishedFlags)
            finished = true;
        if (f & forwardsFlag)
            scrubber->setDirection(2);
        else if (f & backwardsFlag)
            scrubber->setDirection(0);
        else if (f & holdFlag)
            scrubber->setDirection(1);

        const bool silent = (f & (notPlayingFlag | durationIsZeroFlag)) != 0;
        // An entry inside a silent run still carries its events: the transport marks a start in
        // a block that does not advance (the device clock's first block) Started and NotPlaying,
        // and a start dropped there never comes again. Only what precedes the run is written.
        if (f != 0 && (!silent || (f & eventFlags)))
        {
            // Inside a silent run the output is written up to r only. With s = 0, a run from 50
            // and an event at 60, samples 0 to 49 are written and s becomes 60; if the run lasts,
            // the final clear starts at min(60, 50) = 50. A further event at 70 gets end = 60, an
            // empty range.
            const int end = silent ? std::max(s, r) : i;
            if (playing && !finished)
                render(info, s, end);
            else
                clear(s, end);
            if (f & startedFlag)
            {
                // Only a start from silence empties the resampler, picks the path and fades in. A
                // start during play just moves the read position. Clearing the tail keeps samples
                // of an earlier play out of a later leaveDirect.
                if (!playing)
                {
                    resampler->flushBuffers();
                    direct = directFits;
                    directTail[0][0] = directTail[0][1] = directTail[1][0] = directTail[1][1] = 0.0f;
                    fadeInRemaining = fadeIn.getNumSamples();
                }
                scrubber->start();
                scrubber->setNextReadPosition(sampleIndexOf(entry.value));
                playing = true;
            }
            else if (f & stoppedFlag)
            {
                scrubber->stop();
                playing = false;
            }
            else if (f & changedPositionFlag)
            {
                scrubber->setNextReadPosition(sampleIndexOf(entry.value));
            }
            s = i;
        }
    }

    if (r >= 0)
    {
        // The run reaches the end of the block; what lies before it since the last event is
        // silent too, else the buffer's previous samples would play again.
        clear(std::min(s, r), n);
    }
    else if (playing)
    {
        render(info, s, n);
        applyFadeIn(info, s);
    }
    else
    {
        clear(s, n);
    }

    // Comes after the block is written, and at most once per block however many entries carry a
    // finishing flag.
    if (finished && list.getWrapMode() == zk::Positions::Clamp)
        callListeners(&AudioFileSourceListener::audioFileSourceFinished, this, zk::CallType::standard);
}

zk::XmlNode* AudioFileSource::writeStateDerived(zk::XmlPool& pool, bool force)
{
    zk::XmlNode* element = createElement(pool);
    element->append_attribute(zk::createAttribute(pool, "FileName", file.getFullPathName().toStdString()));
    // The parameter state is optional; the node is complete with the file name alone.
    if (zk::XmlNode* state = params->writeState(pool, force))
        element->append_node(state);
    return element;
}

void AudioFileSource::readStateDerived(const zk::XmlNode* node)
{
    // The file name is not read here: createAudioSourceFromXML has already used it to build the
    // source.
    params->findAndRead(node);
}

void AudioFileSource::setAnalysis(std::shared_ptr<AudioFileAnalysis> record)
{
    const juce::ScopedLock sl(analysisLock);
    analysis = std::move(record);
}

// Hands out a shared pointer, so a caller's record stays alive when setAnalysis replaces it
// meanwhile.
std::shared_ptr<AudioFileAnalysis> AudioFileSource::getAnalysis() const
{
    const juce::ScopedLock sl(analysisLock);
    return analysis;
}

bool AudioFileSource::writePositionEvents(const std::vector<uint32_t>& flags, const juce::File& target)
{
    // The index is the bit number, and null marks a bit that is not printed. Flags of 513 at entry
    // 12, bits 0 and 9, give the line "12: Started NotPlaying ".
    static const char* const names[] = { "Started ",    "Stopped ",     "ChangedPosition ",
                                         "ChangedDirectionForwards ", "ChangedDirectionBackwards ",
                                         nullptr,       nullptr,        "IsFinished ",
                                         nullptr,       "NotPlaying ",  "DurationIsZero " };
    juce::FileOutputStream out(target, 32768);
    if (out.failedToOpen())
        return false;
    bool written = true;
    for (size_t i = 0; i < flags.size(); ++i)
    {
        if (flags[i] == 0)
            continue;
        juce::String line = juce::String((juce::int64)i) + ": ";
        for (size_t bit = 0; bit < std::size(names); ++bit)
            if (names[bit] && (flags[i] & (1u << bit)))
                line << names[bit];
        line << "\n";
        // The write stands before the &&, so later lines are still attempted after one has failed.
        written = out.writeText(line, false, false, nullptr) && written;
    }
    written = out.writeText("\n", false, false, nullptr) && written;
    // Text may still sit in the stream's buffer; flushing first lets the status below include
    // errors from that last write.
    out.flush();
    return written && out.getStatus().wasOk();
}

AudioFileSource::CreationInfo::CreationInfo() : AudioSource::CreationInfo(3, "AudioFileSource", "Audio File") {}

// Returns null for a missing node, another element name, a missing or relative path, or a file
// that cannot be opened. Name and value are read by their stored sizes, so neither needs a
// terminating zero.
AudioSource* AudioFileSource::CreationInfo::createAudioSourceFromXML(const zk::XmlNode* node)
{
    if (!node || std::string(node->name(), node->name_size()) != "AudioFileSource")
        return nullptr;
    const zk::XmlAttribute* name = node->first_attribute("FileName");
    if (!name)
        return nullptr;
    const juce::String path = juce::String::fromUTF8(name->value(), int(name->value_size()));
    if (!juce::File::isAbsolutePath(path))
        return nullptr;
    AudioFileSource* source = createForFile(juce::File(path));
    // The source must exist before its saved parameters can be read into it.
    if (source)
        source->readState(node, false);
    return source;
}

zk::XmlNode* AudioFileSource::CreationInfo::saveSourceToXML(zk::XmlPool& pool, zk::XmlCapable* source)
{
    return source ? source->writeState(pool, false) : nullptr;
}

// For a file source with a reader the text looks like "WAV file, 44.100kHz, Stereo", then a line
// with the duration and, if analysed, the tempo. Other sources give their extension's description,
// and a null source gives an empty string.
juce::String getAudioSourceInfoText(AudioSource* source)
{
    if (auto* fileSource = dynamic_cast<AudioFileSource*>(source))
    {
        if (juce::AudioFormatReader* reader = fileSource->getReader())
        {
            juce::String text;
            if (reader->getFormatName().isNotEmpty())
                text << reader->getFormatName() << ", ";
            text << juce::String(reader->sampleRate / 1000.0, 3) << "kHz, ";
            text << (reader->numChannels > 1 ? "Stereo\r\n" : "Mono\r\n");
            const double ms = reader->sampleRate > 0.0 ? double(reader->lengthInSamples) / reader->sampleRate * 1000.0
                                                       : 0.0;
            text << juce::String(zk::TimeHMS(ms).toString(3, false, true));
            if (auto analysis = fileSource->getAnalysis())
            {
                // A tempo of exactly -1 marks a record whose tempo is not known.
                if (analysis->tempo == -1.0)
                    text << ", BPM Unknown";
                else
                    text << ", " << juce::String(analysis->tempo, 2) << " BPM";
            }
            return text;
        }
    }
    if (source)
        if (zk::Extension* extension = source->getExtension())
            return juce::String(extension->getDescription());
    return {};
}

} // namespace qn
