// Small score files built byte by byte for the tests: Standard MIDI Files of a few notes, MusicXML of one or two parts.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace fixtures {

/// One track of a Standard MIDI File, its events placed at absolute ticks.
class SmfTrack {
public:
    SmfTrack& name(const QByteArray& text) { return meta(0, 0x03, text); }
    SmfTrack& tempo(int microsecondsPerQuarter)
    {
        QByteArray data;
        data.append(char(microsecondsPerQuarter >> 16 & 0xFF));
        data.append(char(microsecondsPerQuarter >> 8 & 0xFF));
        data.append(char(microsecondsPerQuarter & 0xFF));
        return meta(0, 0x51, data);
    }
    SmfTrack& keySignature(int fifths, bool minor)
    {
        QByteArray data;
        data.append(char(static_cast<signed char>(fifths)));
        data.append(char(minor ? 1 : 0));
        return meta(0, 0x59, data);
    }
    SmfTrack& program(int channel, int program) { return event(0, bytes({0xC0 | channel, program - 1})); }
    SmfTrack& note(int key, int startTicks, int lengthTicks, int channel = 0)
    {
        event(startTicks, bytes({0x90 | channel, key, 100}));
        // Note off as a note on at velocity 0, as many files write it.
        return event(startTicks + lengthTicks, bytes({0x90 | channel, key, 0}), true);
    }
    SmfTrack& meta(int ticks, int type, const QByteArray& data)
    {
        QByteArray bytes;
        bytes.append(char(0xFF));
        bytes.append(char(type));
        bytes.append(variable(static_cast<std::uint32_t>(data.size())));
        bytes.append(data);
        return event(ticks, bytes);
    }
    SmfTrack& event(int ticks, const QByteArray& bytes, bool ending = false)
    {
        m_events.emplace_back(ticks, ending ? 0 : 1, static_cast<int>(m_events.size()), bytes);
        return *this;
    }

    QByteArray chunk() const
    {
        auto events = m_events;
        // Note ends before starts at the same tick, then in the order written.
        std::sort(events.begin(), events.end());
        QByteArray body;
        int now = 0;
        for (const auto& [ticks, order, index, bytes] : events) {
            body.append(variable(static_cast<std::uint32_t>(ticks - now)));
            body.append(bytes);
            now = ticks;
        }
        body.append(variable(0));
        body.append("\xFF\x2F\x00", 3);
        return QByteArray("MTrk") + be(static_cast<std::uint32_t>(body.size()), 4) + body;
    }

    static QByteArray bytes(std::initializer_list<int> values)
    {
        QByteArray out;
        for (const int v : values)
            out.append(char(v));
        return out;
    }
    static QByteArray variable(std::uint32_t value)
    {
        QByteArray out;
        out.prepend(char(value & 0x7F));
        while (value >>= 7)
            out.prepend(char(0x80 | (value & 0x7F)));
        return out;
    }
    static QByteArray be(std::uint32_t value, int bytes)
    {
        QByteArray out;
        for (int i = bytes - 1; i >= 0; --i)
            out.append(char(value >> (8 * i) & 0xFF));
        return out;
    }

private:
    std::vector<std::tuple<int, int, int, QByteArray>> m_events;
};

inline QByteArray smfFile(int format, int ppqn, const std::vector<SmfTrack>& tracks)
{
    QByteArray bytes = QByteArray("MThd") + SmfTrack::be(6, 4) + SmfTrack::be(static_cast<std::uint32_t>(format), 2)
                       + SmfTrack::be(static_cast<std::uint32_t>(tracks.size()), 2)
                       + SmfTrack::be(static_cast<std::uint32_t>(ppqn), 2);
    for (const SmfTrack& t : tracks)
        bytes += t.chunk();
    return bytes;
}

/// A MusicXML score-partwise document around `parts` (each a <part> element with its measures),
/// with a part list naming them P1, P2, ...
inline QByteArray musicXml(const std::vector<std::pair<QString, QString>>& namedParts, const QString& title = {})
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n");
    if (!title.isEmpty())
        xml += QStringLiteral("<work><work-title>%1</work-title></work>\n").arg(title);
    xml += QStringLiteral("<part-list>\n");
    for (std::size_t i = 0; i < namedParts.size(); ++i)
        xml += QStringLiteral("<score-part id=\"P%1\"><part-name>%2</part-name></score-part>\n")
                   .arg(i + 1)
                   .arg(namedParts[i].first);
    xml += QStringLiteral("</part-list>\n");
    for (std::size_t i = 0; i < namedParts.size(); ++i)
        xml += QStringLiteral("<part id=\"P%1\">%2</part>\n").arg(i + 1).arg(namedParts[i].second);
    xml += QStringLiteral("</score-partwise>\n");
    return xml.toUtf8();
}

/// A pitched note of `duration` divisions: step "C".."B", alter, octave (4: the octave of middle C).
inline QString xmlNote(const char* step, int octave, int duration, int alter = 0, const QString& extra = {})
{
    QString pitch = QStringLiteral("<step>%1</step>").arg(QLatin1String(step));
    if (alter != 0)
        pitch += QStringLiteral("<alter>%1</alter>").arg(alter);
    pitch += QStringLiteral("<octave>%1</octave>").arg(octave);
    return QStringLiteral("<note>%1<pitch>%2</pitch><duration>%3</duration>%4</note>")
        .arg(extra.contains(QLatin1String("<chord/>")) ? QStringLiteral("<chord/>") : QString(), pitch)
        .arg(duration)
        .arg(QString(extra).remove(QStringLiteral("<chord/>")));
}

} // namespace fixtures
