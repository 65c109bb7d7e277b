// The ".gra" file: an XML document with the root "mesh" holding the profiles and the graphs, whose
// attributes are pairs of numbers joined by a comma. Older files keep the graph's "nodes" and "edges"
// directly under "mesh".
#include "geometry/graph_mesh/graph_mesh.h"

#include "general/exception.h"
#include "io/xml.h"
#include "string/convert.h"
#include "string/number_text.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace {

using String = StringTemplate<char>;

// Being noreturn, it lets callers go on as if their check had held: readPairSegments uses the
// attribute right after its null test.
[[noreturn]] void refuse(const String& message)
{
    throw Except::IO::DriveAccess::FileFormatFault(message);
}

// The two trimmed segments of the attribute's value, which must be split by exactly one comma.
void readPairSegments(const XML::Node& element, const char* name, String (&segments)[2])
{
    const XML::TAttribute* attribute = element.attribute(name);
    if (attribute == nullptr)
        refuse("Unable to retrieve attribute '" + String(name) + "' from XML node '" + element.name + "'");
    const String& value = attribute->value;
    // The count is one more than the number of commas, so an empty value has 1 segment and "1,2,3"
    // has 3, and both are refused. With exactly one comma, the position remembered is the only
    // one: "0.5, -1" splits at 3 into "0.5" and "-1". An empty half, as in ", 5", passes here and
    // is left to the conversion.
    unsigned count = 1;
    unsigned comma = 0;
    for (unsigned i = 0; i < value.length(); ++i) {
        if (value[i] == ',') {
            ++count;
            comma = i;
        }
    }
    if (count != 2)
        refuse("Unexpected segment count in attribute '" + String(name) + "' of XML node '" + element.name +
               "': " + String(count) + ". Expected 2 comma separated segments in '" + value + "'");
    segments[0] = value.subString(0, comma).trimmed();
    segments[1] = value.subString(comma + 1).trimmed();
}

// Reads a number of the pair; a node index beyond 32 bits fails like a text that is no number.
bool convertSegment(const String& segment, float& value)
{
    return convert(segment.c_str(), value);
}

bool convertSegment(const String& segment, unsigned& value)
{
    return convertFitting(segment.c_str(), value);
}

// The type of the output array selects the convertSegment overload, so coordinates and node
// indices share the splitting and the error texts.
template <typename T> void readPair(const XML::Node& element, const char* name, T (&out)[2])
{
    String segments[2];
    readPairSegments(element, name, segments);
    T values[2];
    for (unsigned k = 0; k < 2; ++k) {
        if (!convertSegment(segments[k], values[k]))
            refuse("Conversion of segment " + String(k) + " ('" + segments[k] + "') for attribute '" +
                   String(name) + "' of XML node '" + element.name + "' failed");
        // Integers have no such values. A NaN coordinate would make every chord at its node NaN,
        // and computeDistances would pass that on along the graph.
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(values[k]))
                refuse("Non-finite number in segment " + String(k) + " ('" + segments[k] +
                       "') for attribute '" + String(name) + "' of XML node '" + element.name + "'");
        }
    }
    // The output is written only once both halves are good, so a refused attribute leaves the
    // caller's values as they were.
    out[0] = values[0];
    out[1] = values[1];
}

void readVector(const XML::Node& element, const char* name, Math::TVec2<float>& out)
{
    float pair[2];
    readFloatPair(element, name, pair);
    out = {pair[0], pair[1]};
}

// Rounded like every number the system reads back, so a mesh saved, read and saved again keeps its
// text.
String pairText(float x, float y)
{
    // The space after the comma is harmless on reading, because readPairSegments trims both
    // halves.
    const float pair[2] = {x, y};
    return roundedText(pair, 2, ", ");
}

} // namespace

void readFloatPair(const XML::Node& element, const char* name, float (&out)[2])
{
    readPair(element, name, out);
}

void readUnsignedPair(const XML::Node& element, unsigned (&out)[2])
{
    // The attribute name is fixed and must stay the one writeGraphXML gives its edges.
    readPair(element, "nodes", out);
}

namespace {

// Why the edge between the nodes cannot join the graph, or an empty text.
String edgeFault(const Graph& graph, const unsigned (&ends)[2])
{
    // The range test comes first because the later tests index the nodes with both ends. Given an
    // edge from 0 to 1, another 0 to 1 is a repeat, 0 to 2 fails because node 0 already has an
    // edge leaving it, 2 to 1 because node 1 has one entering it, and 1 to 2 is accepted.
    const unsigned nodeCount = graph.nodes.count();
    for (unsigned node : ends) {
        if (node >= nodeCount)
            return "it names node " + String(node) + ", the graph has " + String(nodeCount) + " nodes";
    }
    if (ends[0] == ends[1])
        return "it joins node " + String(ends[0]) + " to itself";
    const unsigned leaving = graph.nodes[ends[0]].out_edge;
    // The link can be followed without a range test, since readGraphXML sets it only for edges it
    // appends. A repeat is merely a special case of the next test, with a clearer text.
    if (leaving != Graph::noEdge && graph.edges[leaving].node.y == ends[1])
        return "it repeats the edge from node " + String(ends[0]) + " to node " + String(ends[1]);
    if (leaving != Graph::noEdge)
        return "node " + String(ends[0]) + " has an edge leaving it already";
    if (graph.nodes[ends[1]].in_edge != Graph::noEdge)
        return "node " + String(ends[1]) + " has an edge entering it already";
    return String();
}

} // namespace

void GraphMesh::readGraphXML(Graph& graph, const XML::Node* nodes, const XML::Node* edges, String* report,
                             const char* edgesPath)
{
    // Clearing first means that a missing element leaves an empty graph, which readXML takes as
    // the sign to copy the visual graph.
    graph.nodes.clear();
    graph.edges.clear();
    if (nodes == nullptr || edges == nullptr)
        return;
    // All nodes must be in place before the first edge, because edgeFault compares the edge's ends
    // with the node count. Children are taken whatever their element name is.
    for (const XML::Node& element : nodes->children) {
        Graph::Node node;
        readVector(element, "position", node.position);
        readVector(element, "direction", node.direction);
        graph.nodes.append(node);
    }
    unsigned position = 0;
    for (const XML::Node& element : edges->children) {
        // Dropped edges are counted too, so the number fits the file and not the buffer: if child
        // 1 is dropped, child 2 is still reported as 2 although it would become edge 1.
        const unsigned at = position++;
        Graph::Edge edge;
        unsigned ends[2];
        readUnsignedPair(element, ends);
        // Both attributes are read before the edge is judged, so a malformed one fails the whole
        // read even on an edge that would be dropped.
        readFloatPair(element, "control", edge.control);
        edge.node = {ends[0], ends[1]};
        const String fault = edgeFault(graph, ends);
        if (!fault.isEmpty()) {
            if (report != nullptr)
                *report += "Edge " + String(at) + " of " + String(edgesPath) + " dropped: " + fault + "\n";
            continue;
        }
        // The count before the append is the index the new edge will get, so this line must stay
        // ahead of it.
        graph.nodes[ends[0]].out_edge = graph.nodes[ends[1]].in_edge = graph.edges.count();
        graph.edges.append(edge);
    }
}

void GraphMesh::readProfileXML(ProfileBuffer& profile, const XML::Node* element)
{
    profile.clear();
    if (element == nullptr)
        return;
    for (const XML::Node& child : element->children) {
        Profile::Node node;
        readVector(child, "position", node.position);
        readVector(child, "direction", node.direction);
        readVector(child, "control", node.control);
        profile.append(node);
    }
}

void GraphMesh::readXML(const StringTemplate<char>& file_name, bool compact, String* report)
{
    XML::Container document;
    document.loadFromFile(file_name);
    if (!(document.root.name == "mesh"))
        refuse("mesh missing in XML document (the root element is '" + document.root.name + "')");
    XML::Node& mesh = document.root;
    const XML::Node* profileElement = mesh.find("profile");
    const XML::Node* physicalProfileElement = mesh.find("physical_profile");
    XML::Node* graphElement = mesh.find("graph");
    // Once a "graph" element exists, only its own children count; a file with an empty one is
    // refused even if "nodes" lies directly under "mesh".
    XML::Node* graphParent = graphElement != nullptr ? graphElement : &mesh;
    const XML::Node* nodesElement = graphParent->find("nodes");
    const XML::Node* edgesElement = graphParent->find("edges");
    // The physical elements may be missing, and if just one of the two is there, readGraphXML
    // still leaves the graph empty.
    const XML::Node* physicalNodes = mesh.find("physical_graph/nodes");
    const XML::Node* physicalEdges = mesh.find("physical_graph/edges");
    // The required elements are checked before any buffer is touched, so a file lacking one leaves
    // the mesh unchanged. Faults in attributes come later and can leave it half replaced.
    if (nodesElement == nullptr)
        refuse("mesh/graph/nodes missing in XML document");
    if (edgesElement == nullptr)
        refuse("mesh/graph/edges missing in XML document");
    if (profileElement == nullptr)
        refuse("mesh/profile missing in XML document");

    // The lines reach the report only when the whole file reads.
    String lines;
    readGraphXML(graph, nodesElement, edgesElement, &lines,
                 graphElement != nullptr ? "mesh/graph/edges" : "mesh/edges");
    readGraphXML(physical_graph, physicalNodes, physicalEdges, &lines, "mesh/physical_graph/edges");
    readProfileXML(profile, profileElement);
    readProfileXML(physical_profile, physicalProfileElement);
    if (compact) {
        profile.compact();
        physical_profile.compact();
        graph.nodes.compact();
        graph.edges.compact();
        physical_graph.nodes.compact();
        physical_graph.edges.compact();
    }
    // This replaces the directions read from the file wherever the adjacent edge ends have control
    // 0. It must run before the copy below, which takes over the finished distances and
    // directions.
    graph.computeDistances();
    // The nodes decide: a physical graph that has nodes but lost all its edges as faulty is kept
    // and not replaced by the visual one.
    if (physical_graph.nodes.isEmpty()) {
        physical_graph.nodes = graph.nodes;
        physical_graph.edges = graph.edges;
    } else {
        physical_graph.computeDistances();
    }
    if (physical_profile.isEmpty()) {
        Profile::Node node;
        node.position = {-1, 0};
        physical_profile.append(node);
        node.position = {1, 0};
        physical_profile.append(node);
    }
    if (report != nullptr)
        *report += lines;
}

void GraphMesh::writeProfileXML(XML::Node& parent, const Profile::Node& node)
{
    // These are the three attributes readProfileXML requires, so a change here needs the same
    // change there.
    XML::Node* element = parent.append("node");
    element->set("position", pairText(node.position.x, node.position.y));
    element->set("direction", pairText(node.direction.x, node.direction.y));
    element->set("control", pairText(node.control.x, node.control.y));
}

void GraphMesh::writeGraphXML(const Graph& graph, XML::Node& parent)
{
    XML::Node* nodes = parent.append("nodes");
    // Edges name nodes by their place in this list, so the buffer order must be kept. Links and
    // distances are not written: readGraphXML rebuilds the links from the edges, and
    // computeDistances the distances.
    for (const Graph::Node& node : graph.nodes) {
        XML::Node* element = nodes->append("node");
        element->set("position", pairText(node.position.x, node.position.y));
        element->set("direction", pairText(node.direction.x, node.direction.y));
    }
    // Appending to the parent may move the nodes element, so it is not used after this point.
    XML::Node* edges = parent.append("edges");
    for (const Graph::Edge& edge : graph.edges) {
        XML::Node* element = edges->append("edge");
        // Node indices are written as whole numbers and bypass the rounding of pairText, which
        // could make an edge name another node.
        element->set("nodes", String(edge.node.x) + ", " + String(edge.node.y));
        element->set("control", pairText(edge.control[0], edge.control[1]));
    }
}

int GraphMesh::writeXML(const StringTemplate<char>& file_name) const
{
    XML::Container document;
    document.clear();
    XML::Node& mesh = document.root;
    mesh.name = "mesh";
    // Each element is filled before the next sibling is appended: appending moves the siblings.
    for (const auto& [name, nodes] : {std::pair<const char*, const ProfileBuffer*>{"profile", &profile},
                                      {"physical_profile", &physical_profile}}) {
        XML::Node* element = mesh.append(name);
        for (const Profile::Node& node : *nodes)
            writeProfileXML(*element, node);
    }
    writeGraphXML(graph, *mesh.append("graph"));
    // A physical graph that readXML copied from the visual one is written out in full, so after
    // the next read it stands alone and no longer follows changes to "graph".
    writeGraphXML(physical_graph, *mesh.append("physical_graph"));
    mesh.set("caps", caps ? "true" : "false");
    return document.saveToFile(file_name);
}
