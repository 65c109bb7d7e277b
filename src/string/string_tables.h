// The hash tables and the mapped list keyed by the string type, the ones most of the system
// instantiates: keys are moved between slots by swapping, so a growing table never copies a text.
#pragma once

#include "container/hashtable.h"
#include "container/linkedlist.tpl.h"
#include "string/str_class.h"

template <typename V, typename DataStrategy = Strategy::Copy>
class HashTable : public GenericHashTable<StringTemplate<char>, V, StdHash, Strategy::Swap, DataStrategy>
{
};

// Owns the objects it stores, as GenericHashContainer does.
template <typename V>
class HashContainer : public GenericHashContainer<StringTemplate<char>, V, StdHash, Strategy::Swap>
{
};

// A linked list in insertion order whose elements are also found by name.
template <typename T>
class StringMappedList : public GenericHashList<StringTemplate<char>, T, StdHash, Strategy::Swap>
{
};
