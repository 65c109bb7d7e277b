// The binary serialization interface that the string type and every container implement.
#pragma once

class IReadStream;
class IWriteStream;

// The size argument of deserialize that means "a count prefix precedes the contents".
inline constexpr unsigned serialSizeFromPrefix = 0xFFFFFFFFu;

class ISerializable
{
public:
    // The number of bytes that serialize with the same flag writes.
    virtual unsigned serialSize(bool withCount) const = 0;
    // Writes the optional count prefix and then the contents; false as soon as the stream fails.
    virtual bool serialize(IWriteStream& stream, bool withCount) const = 0;
    // size is serialSizeFromPrefix or the byte size of a section whose element count the caller knows.
    virtual bool deserialize(IReadStream& stream, unsigned size) = 0;
    // Kept for the interface's slot order; every class answers false and nothing calls it (intended).
    virtual bool serialReserved() const = 0;
    virtual ~ISerializable() = default;
};

// The common base of the string type and the containers.
class SerializableObject : public ISerializable
{
public:
    bool serialReserved() const override { return false; }
};
