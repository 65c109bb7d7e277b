// The root variables of a CGS document that move and scale the whole geometry: "center" reads and sets
// the centre of the document's box, "width", "height" and "length" its extent along one axis.
#pragma once

#include "string/cli/variable.h"

namespace App {

class CGSFile;

class CGSCenterControl : public CLI::Variable
{
public:
    explicit CGSCenterControl(CGSFile* document);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>& component, const StringTemplate<char>& value) override;
    bool set(const StringTemplate<char>& value) override;

    CGSFile* document;
};

class CGSSizeControl : public CLI::Variable
{
public:
    // The axis is 0 ("width"), 1 ("height") or 2 ("length").
    CGSSizeControl(const StringTemplate<char>& name, unsigned char axis, CGSFile* document);

    StringTemplate<char> toString() const override;
    bool set(const StringTemplate<char>&, const StringTemplate<char>&) override { return false; }
    bool set(const StringTemplate<char>& value) override;

    unsigned char axis;
    CGSFile* document;
};

} // namespace App
