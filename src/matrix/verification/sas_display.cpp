/*
 * Turns the bytes of a key agreement into what two people compare, as emoji or as numbers. Both
 * functions rely on bitsAt, which reads the six bytes as one 48-bit number and cuts a group of
 * bits out of it. The two sides must cut the same bits and keep the table in the same order, or
 * equal bytes would be shown differently.
 */
#include "matrix/verification/sas_display.h"

namespace ostrel::matrix::verification {

namespace {

// Both strings are null-terminated UTF-16, as fromUtf16 needs when it gets no length. An emoji may
// take several code units, hence a pointer and not one character.
struct EmojiEntry
{
    const char16_t *emoji;
    const char16_t *name;
};

// The table every client shares, indexed by 6 bits.
constexpr EmojiEntry emojiTable[64] = {
    {u"\U0001F436", u"Dog"}, // 0
    {u"\U0001F431", u"Cat"}, // 1
    {u"\U0001F981", u"Lion"}, // 2
    {u"\U0001F40E", u"Horse"}, // 3
    {u"\U0001F984", u"Unicorn"}, // 4
    {u"\U0001F437", u"Pig"}, // 5
    {u"\U0001F418", u"Elephant"}, // 6
    {u"\U0001F430", u"Rabbit"}, // 7
    {u"\U0001F43C", u"Panda"}, // 8
    {u"\U0001F413", u"Rooster"}, // 9
    {u"\U0001F427", u"Penguin"}, // 10
    {u"\U0001F422", u"Turtle"}, // 11
    {u"\U0001F41F", u"Fish"}, // 12
    {u"\U0001F419", u"Octopus"}, // 13
    {u"\U0001F98B", u"Butterfly"}, // 14
    {u"\U0001F337", u"Flower"}, // 15
    {u"\U0001F333", u"Tree"}, // 16
    {u"\U0001F335", u"Cactus"}, // 17
    {u"\U0001F344", u"Mushroom"}, // 18
    {u"\U0001F30F", u"Globe"}, // 19
    {u"\U0001F319", u"Moon"}, // 20
    {u"\U00002601\U0000FE0F", u"Cloud"}, // 21
    {u"\U0001F525", u"Fire"}, // 22
    {u"\U0001F34C", u"Banana"}, // 23
    {u"\U0001F34E", u"Apple"}, // 24
    {u"\U0001F353", u"Strawberry"}, // 25
    {u"\U0001F33D", u"Corn"}, // 26
    {u"\U0001F355", u"Pizza"}, // 27
    {u"\U0001F382", u"Cake"}, // 28
    {u"\U00002764\U0000FE0F", u"Heart"}, // 29
    {u"\U0001F600", u"Smiley"}, // 30
    {u"\U0001F916", u"Robot"}, // 31
    {u"\U0001F3A9", u"Hat"}, // 32
    {u"\U0001F453", u"Glasses"}, // 33
    {u"\U0001F527", u"Spanner"}, // 34
    {u"\U0001F385", u"Santa"}, // 35
    {u"\U0001F44D", u"Thumbs Up"}, // 36
    {u"\U00002602\U0000FE0F", u"Umbrella"}, // 37
    {u"\U0000231B", u"Hourglass"}, // 38
    {u"\U000023F0", u"Clock"}, // 39
    {u"\U0001F381", u"Gift"}, // 40
    {u"\U0001F4A1", u"Light Bulb"}, // 41
    {u"\U0001F4D5", u"Book"}, // 42
    {u"\U0000270F\U0000FE0F", u"Pencil"}, // 43
    {u"\U0001F4CE", u"Paperclip"}, // 44
    {u"\U00002702\U0000FE0F", u"Scissors"}, // 45
    {u"\U0001F512", u"Lock"}, // 46
    {u"\U0001F511", u"Key"}, // 47
    {u"\U0001F528", u"Hammer"}, // 48
    {u"\U0000260E\U0000FE0F", u"Telephone"}, // 49
    {u"\U0001F3C1", u"Flag"}, // 50
    {u"\U0001F682", u"Train"}, // 51
    {u"\U0001F6B2", u"Bicycle"}, // 52
    {u"\U00002708\U0000FE0F", u"Aeroplane"}, // 53
    {u"\U0001F680", u"Rocket"}, // 54
    {u"\U0001F3C6", u"Trophy"}, // 55
    {u"\U000026BD", u"Ball"}, // 56
    {u"\U0001F3B8", u"Guitar"}, // 57
    {u"\U0001F3BA", u"Trumpet"}, // 58
    {u"\U0001F514", u"Bell"}, // 59
    {u"\U00002693", u"Anchor"}, // 60
    {u"\U0001F3A7", u"Headphones"}, // 61
    {u"\U0001F4C1", u"Folder"}, // 62
    {u"\U0001F4CC", u"Pin"}, // 63
};

// Bits [first, first + count) of `bytes`, most significant bit first.
int bitsAt(const std::array<quint8, 6> &bytes, int first, int count)
{
    // The first byte ends up highest, and 64 bits hold all 48.
    quint64 all = 0;
    for (quint8 byte : bytes)
        all = (all << 8) | byte;
    // first + count must not exceed 48, or the shift turns negative. For bytes 12 34 56 78 9A BC
    // (hex), first 6 and count 6 shift by 36 and mask with 63, which gives 35.
    return int((all >> (48 - first - count)) & ((quint64(1) << count) - 1));
}

} // namespace

QList<SasEmoji> sasEmoji(const std::array<quint8, 6> &bytes)
{
    QList<SasEmoji> emoji;
    for (int i = 0; i < 7; ++i) {
        // Six bits give 0 to 63, so the index stays inside the table. The last round reads bits 36
        // to 41; bits 42 to 47 are not shown.
        const EmojiEntry &entry = emojiTable[bitsAt(bytes, i * 6, 6)];
        emoji.append(SasEmoji{QString::fromUtf16(entry.emoji), QString::fromUtf16(entry.name)});
    }
    return emoji;
}

std::array<int, 3> sasDecimals(const std::array<quint8, 6> &bytes)
{
    // Thirteen bits give 0 to 8191, and adding 1000 makes each number four digits long. Bytes
    // starting 12 34 (hex) give 582 for the first group, shown as 1582. The last 9 bits are not
    // used.
    return {bitsAt(bytes, 0, 13) + 1000, bitsAt(bytes, 13, 13) + 1000, bitsAt(bytes, 26, 13) + 1000};
}

} // namespace ostrel::matrix::verification
