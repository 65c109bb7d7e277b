// StdHash, the hash of the whole system: the string type's hash and the default hash functor of the
// hash tables. Texts take Jenkins' one-at-a-time hash; integer and pointer keys are their own hash.
// It sits below the string type, which it reaches as any text with a length and its characters.
#pragma once

#include <concepts>
#include <cstdint>

// A text with an explicit length and its characters: the string type, seen from below it.
template <typename T>
concept CountedText = requires(const T& text)
{
    static_cast<const char*>(text.c_str()) + text.length();
};

struct StdHash
{
    // Every byte is added as a signed number from -128 to 127, whatever the compiler's char, so bytes
    // of 0x80 and above differ from the published one-at-a-time hash (intended: stored keys rely on it).
    static unsigned hash(unsigned length, const void* bytes)
    {
        const std::int8_t* byte = static_cast<const std::int8_t*>(bytes);
        std::uint32_t value = 0;
        for (unsigned i = 0; i < length; ++i)
            value = mixByte(value, byte[i]);
        return finish(value);
    }
    // The characters before the NUL.
    static unsigned hash(const char* text)
    {
        std::uint32_t value = 0;
        for (; *text != '\0'; ++text)
            value = mixByte(value, static_cast<std::int8_t>(*text));
        return finish(value);
    }
    // Every character of a text with an explicit length (the string type), NULs included.
    template <CountedText Text> static unsigned hash(const Text& text)
    {
        return hash(text.length(), text.c_str());
    }
    static unsigned hash(unsigned int key) { return key; }
    static unsigned hash(long long key) { return static_cast<std::uint32_t>(key); }
    // The address folded to 32 bits: heap blocks are 16-byte aligned, so the four low bits are dropped
    // before the high half is folded into the low one. Tables still compare whole pointers.
    static unsigned hash(const void* key)
    {
        const std::uint64_t address = reinterpret_cast<std::uintptr_t>(key) >> 4;
        return static_cast<std::uint32_t>(address ^ (address >> 32));
    }

private:
    // (value + byte) x 1025 as (value << 10) + (value + byte x 1025): the byte's product does not wait
    // for the value, so each byte costs one step less on the chain of dependent steps.
    static std::uint32_t mixByte(std::uint32_t value, std::int8_t byte)
    {
        std::uint32_t scaledByte = static_cast<std::uint32_t>(static_cast<std::int32_t>(byte)) * 1025u;
        // Opaque to the optimiser, which would otherwise fold the sum back into the longer chain.
        asm("" : "+r"(scaledByte));
        value = (value << 10) + (value + scaledByte);
        return value ^ (value >> 6);
    }
    static std::uint32_t finish(std::uint32_t value)
    {
        value += value << 3;
        value ^= value >> 11;
        return value + (value << 15);
    }
};
