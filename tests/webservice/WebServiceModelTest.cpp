// The program's web-service model: what it writes, what it reads, the envelopes
// and the port over a fake transport.

#include "tests/webservice/ModelSamples.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <functional>
#include <set>

using namespace WebServiceGPS;
using wstest::fieldsText;

namespace {

// fromXml returns an optional, which is unwrapped without a check, so only valid date texts are
// passed here.
TXSDateTime at(const char* xml) {
    return *TXSDateTime::fromXml(xml);
}

// This is the exact prefix the writer puts before each message: the XML declaration, the envelope
// with its soap, xsi and xsd namespace declarations, and the opening Body.
const char kEnvelopeHead[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
const char kEnvelopeTail[] = "</soap:Body></soap:Envelope>";

// A minimal answer with no declaration and only the envelope namespace, used to feed the readers.
std::string responseEnvelope(const std::string& body) {
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
           body + "</soap:Body></soap:Envelope>";
}

} // namespace

// The shared helper checks the size of the model's description for this variant, so adding or
// removing anything from the description means updating these counts.
TEST(WebServiceModel, CountsOfTheProgramVariant) {
    wstest::expectCounts("program", 32, 21, 26, 132, 66);
}

// The rules that every operation follows, checked over the whole description.
TEST(WebServiceModel, OperationsFollowTheMessageRules) {
    // Three operations carry no ticket. Every other request starts with a ticket field, and the
    // ticket's spelling decides the result class: "Ticket" goes with TOperationResult and
    // "Ticket_" with ResultError.
    const ModelInfo& m = model();
    const std::set<std::string> noTicket = {"UserAuth", "GetInstallerVersion", "GetKMLRoute"};
    for (const OperationInfo& op : m.operations) {
        SCOPED_TRACE(op.name);
        // An operation's index must point back to the operation itself in the table.
        EXPECT_EQ(&op, &m.operations[op.index]);
        EXPECT_EQ(op.soapAction, std::string(kTargetNamespace) + op.name);
        EXPECT_EQ(soapAction(op.name), op.soapAction);
        EXPECT_STREQ(op.request->name, op.name);
        EXPECT_EQ(op.response->name, std::string(op.name) + "Response");
        EXPECT_EQ(op.request->role, ClassRole::Request);
        if (!noTicket.count(op.name)) {
            ASSERT_FALSE(op.request->fields.empty());
            const std::string ticket = op.request->fields[0].element;
            EXPECT_TRUE(ticket == "Ticket_" || ticket == "Ticket");
            // The result record's kind goes with the ticket's spelling.
            ASSERT_FALSE(op.response->fields.empty());
            const FieldInfo& result = op.response->fields[0];
            EXPECT_EQ(result.element, std::string(op.name) + "Result");
            EXPECT_STREQ(result.classInfo->name,
                         ticket == "Ticket" ? "TOperationResult" : "ResultError");
        }
    }
    // The first, tenth and last names pin the order of the operation table, which the indices
    // depend on.
    EXPECT_STREQ(m.operations.front().name, "AddRegister");
    EXPECT_STREQ(m.operations[9].name, "ResetGarmin");
    EXPECT_STREQ(m.operations.back().name, "GetKMLRoute");
    EXPECT_TRUE(classInfo<GetKMLRouteResponse>().fields.empty());
    EXPECT_TRUE(classInfo<GetInstallerVersion>().fields.empty());
    // The lookup by name returns the same static info object that the traits of the request class
    // give.
    EXPECT_EQ(m.findOperation("SetConfig"), &OperationTraits<SetConfig>::info());
}

TEST(WebServiceModel, RenamedElementsAndNamespaces) {
    std::set<std::string> renamed;
    // The two tables are visited through pointers to their data. The size of each is chosen by
    // comparing the pointer with the data-class table.
    for (const ClassInfo* const* table :
         {model().dataClasses.data(), model().messageClasses.data()}) {
        const size_t n = table == model().dataClasses.data() ? model().dataClasses.size()
                                                             : model().messageClasses.size();
        for (size_t i = 0; i < n; ++i)
            for (const FieldInfo& f : table[i]->fields)
                if (std::string_view(f.name) != f.element)
                    renamed.insert(std::string(table[i]->name) + "." + f.name + "=" + f.element);
    }
    // Exactly these seven fields are written under an element name that differs from their member
    // name; type_ in TFenceMedia, for example, is not renamed.
    EXPECT_EQ(renamed, (std::set<std::string>{"User.Name_=Name", "Group.Name_=Name",
                                              "Report.Name_=Name", "TFenceAlert.Name_=Name",
                                              "TSchedule.Name_=Name", "TPolygon.Type_=Type",
                                              "SendMessageToGarmin.Message_=Message"}));
    // GPSLicDeviceState is the only enumeration in the maker's namespace; all others are in the
    // target namespace.
    for (const EnumInfo* e : model().enums)
        EXPECT_STREQ(e->xmlNamespace,
                     e == &enumInfo<GPSLicDeviceState>() ? kMakerNamespace : kTargetNamespace)
            << e->name;
    EXPECT_STREQ(enumName(ErrorCode::ErrSendMessageToGarmin), "ErrSendMessageToGarmin");
    // The value of ErrModemDisabled is fixed at 18.
    EXPECT_EQ(static_cast<int>(ErrorCode::ErrModemDisabled), 18);
    // A value name is looked up exactly as spelled. An unknown name gives nullopt rather than a
    // default value.
    EXPECT_EQ(enumFromName<TypeMessageGarminClientToServer>("GarminClientToServerNotFoudOrDeleted"),
              TypeMessageGarminClientToServer::GarminClientToServerNotFoudOrDeleted);
    EXPECT_EQ(enumFromName<WeekDay>("WDFunday"), std::nullopt);
}

// What the writer puts on the wire, one case per rule or edge.
TEST(WebServiceModel, GoldenXml) {
    struct Case {
        const char* what;
        std::function<std::string()> write;
        const char* expected;
    };
    // Each case builds its object inside a lambda, so no case sees another's values. Between them
    // the cases show the writer's rules: numbers, booleans and enumerations are written even at
    // their defaults, texts and arrays only when non-empty, optional objects whenever they are
    // set, and fields in the description's order.
    const Case cases[] = {
        {"numbers and booleans always, unset texts never", [] { return fieldsText(PlateInfo{}); },
         "<PlateInfo><IMEI>0</IMEI><Enabled>false</Enabled></PlateInfo>"},
        {"object array items named after their class",
         [] {
             // The braced pair fills UserId and Username in that order, and the item's element is
             // named after its class, UserPlateInfo.
             PlateInfo p;
             p.Plate = "1234ABC";
             p.IMEI = 359000000000001;
             p.Enabled = true;
             p.icon = "car";
             p.Users = {{"u1", "ana"}};
             return fieldsText(p);
         },
         "<PlateInfo><Plate>1234ABC</Plate><IMEI>359000000000001</IMEI><Enabled>true</"
         "Enabled><icon>car</icon>"
         "<Users><UserPlateInfo><UserId>u1</UserId><Username>ana</Username></UserPlateInfo></"
         "Users></PlateInfo>"},
        {"a date only when present, in one fixed form",
         [] {
             // The +02:00 offset is folded into UTC: 16:05 - 2h = 14:05. The date is written with
             // milliseconds and a Z.
             Route r;
             r.Id = "R1";
             r.DatePending = at("2016-09-13T16:05:00+02:00");
             return fieldsText(r);
         },
         "<Route><Id>R1</Id><DatePending>2016-09-13T14:05:00.000Z</DatePending></Route>"},
        {"Type_ is written as Type",
         [] {
             // Color and DestinationId are numbers, so their zeros are written on either side of
             // Type.
             TPolygon p;
             p.Type_ = PolygonType::PTArea;
             return fieldsText(p);
         },
         "<TPolygon><Color>0</Color><Type>PTArea</Type><DestinationId>0</DestinationId></"
         "TPolygon>"},
        {"type_ keeps its underscore",
         [] {
             TFenceMedia m;
             m.type_ = TypeFenceData::TFD_VOICE;
             return fieldsText(m);
         },
         "<TFenceMedia><type_>TFD_VOICE</type_><sizedata>0</sizedata></TFenceMedia>"},
        {"enumeration array items named after the enumeration, in order",
         [] {
             // The items keep the order of the vector.
             Group g;
             g.Name_ = "Jefes";
             g.Privileges = {UserPrivilege::UPAdminVehicles, UserPrivilege::UPAddTask};
             return fieldsText(g);
         },
         "<Group><Name>Jefes</Name><Privileges><UserPrivilege>UPAdminVehicles</UserPrivilege>"
         "<UserPrivilege>UPAddTask</UserPrivilege></Privileges></Group>"},
        {"an empty text is not written",
         [] {
             // A password set to an empty text is left out just like an unset one, while the
             // boolean isDriver is written as false.
             User u;
             u.Name_ = "ana";
             u.Password = "";
             u.Database = "flota";
             return fieldsText(u);
         },
         "<User><Name>ana</Name><Database>flota</Database><isDriver>false</isDriver></User>"},
        {"the maker's enumeration by value name",
         [] {
             // This IMEI is a text field, unlike the numeric IMEI of PlateInfo.
             Device d;
             d.IMEI = "1";
             d.State = GPSLicDeviceState::LUSActive;
             return fieldsText(d);
         },
         "<Device><IMEI>1</IMEI><State>LUSActive</State></Device>"},
        {"floats in their shortest form, texts in UTF-8",
         [] {
             // 40.4168f is not exact in binary, but its shortest text that reads back to the same
             // float is 40.4168. The accented text goes out as raw UTF-8.
             Destination d;
             d.Id = 7;
             d.Description = QStringLiteral("Almacén");
             d.Latitude = 40.4168f;
             d.Longitude = -3.7038f;
             return fieldsText(d);
         },
         "<Destination><Id>7</Id><Description>Almacén</Description><Latitude>40.4168</Latitude>"
         "<Longitude>-3.7038</Longitude></Destination>"},
        {"escaping keeps carriage returns",
         [] {
             // A carriage return is written as &#13; because a reader would turn a raw CR LF into
             // LF alone. Quotes stay unescaped inside element text.
             Report r;
             r.SQL = "a<b & c>d\r\n'\"";
             return fieldsText(r);
         },
         "<Report><SQL>a&lt;b &amp; c&gt;d&#13;\n'\"</SQL><Version>0</Version></Report>"},
        {"a request without ticket is an empty element",
         [] { return fieldsText(GetInstallerVersion{}); }, "<GetInstallerVersion/>"},
        {"an empty array is left out, the hours are not",
         [] {
             // The empty array field gets no element at all, while the integer hours are written.
             SearchLastPosition s;
             s.Ticket_ = "T";
             s.LastHours = 24;
             return fieldsText(s);
         },
         "<SearchLastPosition><Ticket_>T</Ticket_><LastHours>24</LastHours></SearchLastPosition>"},
        {"svalue before skey",
         [] {
             // The order follows the description rather than the alphabet.
             SetConfig s;
             s.Ticket_ = "T";
             s.skey = "k";
             s.svalue = "v";
             return fieldsText(s);
         },
         "<SetConfig><Ticket_>T</Ticket_><svalue>v</svalue><skey>k</skey></SetConfig>"},
        {"the login carries the user, no ticket",
         [] {
             // U is an optional object, set here with emplace before its fields are filled.
             UserAuth a;
             a.U.emplace();
             a.U->Name_ = "ana";
             a.U->Password = "secreto";
             a.U->Database = "flota";
             return fieldsText(a);
         },
         "<UserAuth><U><Name>ana</Name><Password>secreto</Password><Database>flota</Database>"
         "<isDriver>false</isDriver></U></UserAuth>"},
        {"one identifier as a one-item text array",
         [] {
             DeleteDestination d;
             d.Ticket_ = "T";
             d.IdDestinations = {"17"};
             return fieldsText(d);
         },
         "<DeleteDestination><Ticket_>T</Ticket_><IdDestinations><string>17</string></"
         "IdDestinations>"
         "</DeleteDestination>"},
        {"Message_ is written as Message",
         [] {
             // emplace returns the new Message_ object, so its Id is set in the same statement.
             SendMessageToGarmin s;
             s.Ticket_ = "T";
             s.Message_.emplace().Id = "M1";
             s.Message_->typemsggarmin_ = TypeMessageGarmin::Garmin_TEXT_MESSAGE_STATUS;
             return fieldsText(s);
         },
         "<SendMessageToGarmin><Ticket_>T</Ticket_><Message><Id>M1</Id>"
         "<typemsggarmin_>Garmin_TEXT_MESSAGE_STATUS</typemsggarmin_></Message></"
         "SendMessageToGarmin>"},
        {"an object that holds only defaults is still written",
         [] {
             // The set but default Plate_ is written with only its number and boolean fields.
             AddRegister a;
             a.Plate_.emplace();
             return fieldsText(a);
         },
         "<AddRegister><Plate_><IMEI>0</IMEI><Enabled>false</Enabled></Plate_></AddRegister>"},
        {"float extremes",
         [] {
             // The shortest forms give 1e+20 and -0 for negative zero, and infinity is written in
             // the XML Schema spelling INF.
             AddTrama t;
             t.latitude = 0.1f;
             t.longitude = 1e20f;
             t.speed = -0.0f;
             t.distance = std::numeric_limits<float>::infinity();
             t.vehicleStatus = GPSVehicleStatus::GPSVSStopped;
             return fieldsText(t);
         },
         "<AddTrama><latitude>0.1</latitude><longitude>1e+20</longitude><speed>-0</speed>"
         "<distance>INF</distance><vehicleStatus>GPSVSStopped</vehicleStatus></AddTrama>"},
        {"filter with an enumeration array",
         [] {
             // typeMessage_ is an enumeration, so its default GarminNone is written. IsDeleted is
             // a three-valued enumeration rather than a bool.
             SearchFilter f;
             f.SearchFilterStatus_ = {TypeMessageGarminClientToServer::GarminClientToServerYes,
                                      TypeMessageGarminClientToServer::GarminClientToServerPending};
             f.IsDeleted = T_Boolean::TBooleanFalse;
             f.Popup = true;
             return fieldsText(f);
         },
         "<SearchFilter><typeMessage_>GarminNone</typeMessage_><SearchFilterStatus_>"
         "<TypeMessageGarminClientToServer>GarminClientToServerYes</"
         "TypeMessageGarminClientToServer>"
         "<TypeMessageGarminClientToServer>GarminClientToServerPending</"
         "TypeMessageGarminClientToServer>"
         "</SearchFilterStatus_><IsDeleted>TBooleanFalse</IsDeleted><Popup>true</Popup></"
         "SearchFilter>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.write(), c.expected) << c.what;
}

// The message element carries the target namespace as its default namespace. A request with no
// fields becomes a self-closing element.
TEST(WebServiceModel, RequestEnvelope) {
    AddRegister a;
    a.Ticket_ = "T";
    a.Plate_.emplace().Plate = "1234ABC";
    EXPECT_EQ(makeRequestEnvelope(a),
              std::string(kEnvelopeHead) +
                  "<AddRegister "
                  "xmlns=\"http://tempuri.org/\"><Ticket_>T</Ticket_><Plate_><Plate>1234ABC</Plate>"
                  "<IMEI>0</IMEI><Enabled>false</Enabled></Plate_></AddRegister>" +
                  kEnvelopeTail);
    EXPECT_EQ(makeRequestEnvelope(GetKMLRoute{}),
              std::string(kEnvelopeHead) + "<GetKMLRoute xmlns=\"http://tempuri.org/\"/>" +
                  kEnvelopeTail);
}

// Each class in both tables is written and read back by the shared helper.
TEST(WebServiceModel, RoundTripOfEveryClass) {
    for (const ClassInfo* c : model().dataClasses)
        wstest::expectRoundTrip(*c);
    for (const ClassInfo* c : model().messageClasses)
        wstest::expectRoundTrip(*c);
}

// The stand-in service's side: a request envelope read back, a response written.
TEST(WebServiceModel, EnvelopesRoundTripBothWays) {
    // One destination filled with samples goes through the request side: the operation's name is
    // taken from the envelope, and the request is read back equal.
    UpdateDestination request;
    request.Ticket_ = "T";
    wstest::fillSample(classInfo<ArrayOfDestination::value_type>(),
                       &request.UpdateDestination_.emplace_back(), 3);
    const std::string text = makeRequestEnvelope(request);
    EXPECT_EQ(envelopeOperation(text), "UpdateDestination");
    UpdateDestination readBack;
    SoapError error;
    ASSERT_TRUE(readRequestEnvelope(text, readBack, &error)) << error.message.toStdString();
    EXPECT_EQ(readBack, request);

    SearchGroupsResponse response;
    response.SearchGroupsResult.emplace().ErrorsCount = 0;
    // The braced item fills the first three fields of Group in declaration order.
    response.Groups.push_back({"G1", "Todos", {UserPrivilege::UPAdminLicenses}});
    SearchGroupsResponse answer;
    ASSERT_TRUE(readResponseEnvelope(makeResponseEnvelope(response), answer, &error));
    EXPECT_EQ(answer, response);

    // Text that is not XML, or XML that is not an envelope, gives an empty operation name rather
    // than an error.
    EXPECT_EQ(envelopeOperation("not xml"), "");
    EXPECT_EQ(envelopeOperation("<a><b/></a>"), "");
}

// Answers as other servers write them: prefixes, any order, unknown and nil
// elements, values this client does not know, pretty printing.
TEST(WebServiceModel, ReaderTolerance) {
    // The reader must cope with prefixed names, a Header, CR LF indentation and an unknown element
    // with children. A privilege value it does not know, and an item marked nil, are each read as
    // UPNone, so the array keeps all three items. Spaces around a number are allowed, a nil object
    // stays unset, and a nil text reads as empty.
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n <s:Header/>\r\n <s:Body>\r\n"
        "  <t:UserAuthResponse xmlns:t=\"http://tempuri.org/\">\r\n"
        "   <t:Ticket>TK</t:Ticket>\r\n"
        "   <t:NewerField><t:Deep>1</t:Deep></t:NewerField>\r\n"
        "   <t:Privileges><t:UserPrivilege>UPAddTask</t:UserPrivilege>"
        "<t:UserPrivilege> UPFutureRight </t:UserPrivilege><t:UserPrivilege "
        "i:nil=\"true\"/></t:Privileges>\r\n"
        "   <t:UserAuthResult><t:ErrorsCount> 0 </t:ErrorsCount><t:ErrorCodeInfo_ i:nil=\"true\"/>"
        "</t:UserAuthResult>\r\n"
        "   <t:UserId i:nil=\"true\"/>\r\n"
        "  </t:UserAuthResponse>\r\n </s:Body>\r\n</s:Envelope>\r\n";
    UserAuthResponse r;
    SoapError error;
    ASSERT_TRUE(readResponseEnvelope(answer, r, &error)) << error.message.toStdString();
    EXPECT_EQ(r.Ticket, "TK");
    EXPECT_EQ(r.Privileges, (ArrayOfUserPrivilege{UserPrivilege::UPAddTask, UserPrivilege::UPNone,
                                                  UserPrivilege::UPNone}));
    ASSERT_TRUE(r.UserAuthResult);
    EXPECT_EQ(r.UserAuthResult->ErrorsCount, 0);
    EXPECT_FALSE(r.UserAuthResult->ErrorCodeInfo_);
    EXPECT_TRUE(r.UserId.isEmpty());

    // An answer without its result record reads, with the record unset.
    UserAuthResponse bare;
    ASSERT_TRUE(
        readResponseEnvelope(responseEnvelope("<UserAuthResponse xmlns=\"http://tempuri.org/\">"
                                              "<Ticket>X</Ticket></UserAuthResponse>"),
                             bare, &error));
    EXPECT_FALSE(bare.UserAuthResult);
    EXPECT_EQ(bare.Ticket, "X");

    // Carriage returns sent escaped survive; raw line ends are normalised by XML.
    GetConfigResponse config;
    ASSERT_TRUE(readResponseEnvelope(
        responseEnvelope("<GetConfigResponse><svalue>a&#xD;\nb\r\nc</svalue></GetConfigResponse>"),
        config, &error));
    EXPECT_EQ(config.svalue, "a\r\nb\nc");
}

// Text that is not well-formed XML, or a value that cannot be parsed, gives an Xml error.
// Well-formed XML that is not the expected envelope, or has the wrong message element, or has an
// empty body, gives a Protocol error.
TEST(WebServiceModel, UnreadableAnswers) {
    struct Case {
        const char* what;
        std::string xml;
        SoapError::Kind kind;
    };
    const Case cases[] = {
        {"not XML", "<soap:Envelope", SoapError::Kind::Xml},
        {"not an envelope", "<html><body>Hola</body></html>", SoapError::Kind::Protocol},
        {"another element", responseEnvelope("<UserAuthResponse/>"), SoapError::Kind::Protocol},
        {"empty body", responseEnvelope(""), SoapError::Kind::Protocol},
        {"bad integer",
         responseEnvelope(
             "<GetConfigResponse><GetConfigResult><ErrorsCount>x</ErrorsCount></GetConfigResult>"
             "</GetConfigResponse>"),
         SoapError::Kind::Xml},
        {"bad date",
         responseEnvelope(
             "<SearchRouteResponse><ListRoute_><Route><DatePending>13.09.2016</DatePending></Route>"
             "</ListRoute_></SearchRouteResponse>"),
         SoapError::Kind::Xml},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoapError error;
        // The bad date sits inside a route, so only a SearchRouteResponse reads that far. The
        // other cases use GetConfigResponse, which also makes UserAuthResponse the wrong element.
        if (std::string_view(c.what) == "bad date") {
            SearchRouteResponse r;
            EXPECT_FALSE(readResponseEnvelope(c.xml, r, &error));
        } else {
            GetConfigResponse r;
            EXPECT_FALSE(readResponseEnvelope(c.xml, r, &error));
        }
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_FALSE(error.message.isEmpty());
    }
}

// The items of all arrays of one answer count against the limit, whether the
// answer is read from its text or through the tree; a refused answer leaves
// the object as it was. Each answer has a budget of its own.
TEST(WebServiceModel, AnswersWithMoreItemsThanTheLimitAreRefused) {
    // The guard puts the default limit back even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { setMaxAnswerItems(kDefaultMaxAnswerItems); }
    } restore;
    EXPECT_EQ(maxAnswerItems(), kDefaultMaxAnswerItems);
    // Two vehicles, three reads, one engine reading, one message: seven items.
    const std::string body =
        "<SearchLastPositionResponse><SearchLastPositionResult><ErrorsCount>0</ErrorsCount>"
        "</SearchLastPositionResult><SearchResults><PlateTramaGPS><Plate>A</Plate><trama>"
        "<msgGps><ODB2Detail><OBD2Metric/></ODB2Detail></msgGps><msgGps/></trama>"
        "</PlateTramaGPS><PlateTramaGPS><trama><msgGps/></trama></PlateTramaGPS>"
        "</SearchResults><receivedMessages><msgGarmin/></receivedMessages>"
        "</SearchLastPositionResponse>";
    const std::string text = responseEnvelope(body);
    // Read only through the tree: a document type makes the text reader give up.
    const std::string tree = "<!DOCTYPE x>" + text;
    for (const std::string& xml : {text, tree}) {
        SCOPED_TRACE(xml.substr(0, 12));
        // A limit of 6 refuses the seven items. The object is pre-sized with nine results to show
        // that a refused answer leaves it untouched and its result record unset.
        setMaxAnswerItems(6);
        SearchLastPositionResponse r;
        r.SearchResults.resize(9);
        SoapError error;
        EXPECT_FALSE(readResponseEnvelope(xml, r, &error));
        EXPECT_EQ(error.kind, SoapError::Kind::TooManyItems);
        EXPECT_EQ(error.message, QStringLiteral("La respuesta del servidor tiene demasiados "
                                                "elementos (más de 6) y no se ha leído."));
        EXPECT_EQ(r.SearchResults.size(), 9u);
        EXPECT_FALSE(r.SearchLastPositionResult);
        // A limit of 7 accepts exactly seven. Reading twice gives two results both times, so each
        // answer has its own count, and reading replaces the arrays rather than adding to them.
        setMaxAnswerItems(7);
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_TRUE(readResponseEnvelope(xml, r, &error)) << error.message.toStdString();
            EXPECT_EQ(r.SearchResults.size(), 2u);
            EXPECT_EQ(r.receivedMessages.size(), 1u);
        }
    }
    // The limit is written as Spanish numbers are.
    setMaxAnswerItems(1500);
    std::string many;
    for (int i = 0; i < 1501; ++i)
        many += "<msgGarmin/>";
    SearchLastPositionResponse r;
    SoapError error;
    EXPECT_FALSE(
        readResponseEnvelope(responseEnvelope("<SearchLastPositionResponse><sendMessages>" + many +
                                              "</sendMessages></SearchLastPositionResponse>"),
                             r, &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("(más de 1.500)")))
        << error.message.toStdString();
}

namespace {

// Records the arguments of the last post and the number of calls, and returns the canned answer
// without any network.
class FakeTransport : public ISoapTransport {
public:
    SoapHttpResult answer;
    QString url;
    std::string action;
    std::string body;
    int calls = 0;

    SoapHttpResult post(const QString& u, const std::string& a, const std::string& b) override {
        ++calls;
        url = u;
        action = a;
        body = b;
        return answer;
    }
};

} // namespace

TEST(WebServiceModel, PortPostsTheRequestAndReadsTheAnswer) {
    FakeTransport transport;
    UserAuthResponse expected;
    expected.UserAuthResult.emplace();
    expected.Privileges = {UserPrivilege::UPSendMessages};
    expected.Ticket = "TK";
    expected.UserId = "U1";
    // The fields in brace order are: whether the server answered, the HTTP status and the body.
    // The fourth is an error text, which the "no answer" case below fills, and the fifth is left
    // empty.
    transport.answer = {
        true, 200, QByteArray::fromStdString(makeResponseEnvelope(expected)), {}, {}};

    WebServiceGPSSoap port = GetWebServiceGPSSoap(
        false, "http://10.0.0.1/ZuvIrudodavoriDIV/WebServiceGPS.asmx", &transport);
    UserAuth request;
    request.U.emplace().Name_ = "ana";
    // The port sends the SOAPAction as the namespace plus the operation name, in double quotes.
    // The body is exactly the request envelope, and the port hands back the transport it was
    // given.
    const UserAuthResponse answer = port.UserAuth(request);
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(transport.url, "http://10.0.0.1/ZuvIrudodavoriDIV/WebServiceGPS.asmx");
    EXPECT_EQ(transport.action, "\"http://tempuri.org/UserAuth\"");
    EXPECT_EQ(transport.body, makeRequestEnvelope(request));
    EXPECT_EQ(port.transport(), &transport);
}

TEST(WebServiceModel, PortFailures) {
    const std::string fault =
        "<soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
        "<faultcode>soap:Server</faultcode><faultstring>Server was unable to process request. "
        "---&gt; "
        "Ticket inválido</faultstring><detail/></soap:Fault></soap:Body></soap:Envelope>";
    struct Case {
        const char* what;
        SoapHttpResult answer;
        SoapError::Kind kind;
        int status;
        QString message;
    };
    // A fault is read whatever the status, 200 or 500, and its text is unescaped ("&gt;" becomes
    // ">"). A non-fault 500 or 404 gives an Http error with its status in the message. A failed
    // transport gives status 0 and its own error text. Garbage with a 200 is an Xml error, whose
    // status and message are not checked.
    const Case cases[] = {
        {"fault with 500",
         {true, 500, QByteArray::fromStdString(fault), {}, {}},
         SoapError::Kind::Fault,
         500,
         QStringLiteral("Server was unable to process request. ---> Ticket inválido")},
        {"fault with 200",
         {true, 200, QByteArray::fromStdString(fault), {}, {}},
         SoapError::Kind::Fault,
         200,
         QStringLiteral("Server was unable to process request. ---> Ticket inválido")},
        {"our own fault envelope",
         {true,
          500,
          QByteArray::fromStdString(makeFaultEnvelope("soap:Client", "Sin ticket")),
          {},
          {}},
         SoapError::Kind::Fault,
         500,
         QStringLiteral("Sin ticket")},
        {"500 without fault",
         {true, 500, "<html>Internal error</html>", {}, {}},
         SoapError::Kind::Http,
         500,
         QStringLiteral("El servidor ha respondido con el error HTTP 500.")},
        {"404",
         {true, 404, "<html>Not found</html>", {}, {}},
         SoapError::Kind::Http,
         404,
         QStringLiteral("El servidor ha respondido con el error HTTP 404.")},
        {"no answer",
         {false, 0, {}, QStringLiteral("Could not resolve host: nowhere"), {}},
         SoapError::Kind::Transport,
         0,
         QStringLiteral("Could not resolve host: nowhere")},
        {"garbage with 200", {true, 200, "garbage", {}, {}}, SoapError::Kind::Xml, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTransport transport;
        transport.answer = c.answer;
        WebServiceGPSSoap port = GetWebServiceGPSSoap(false, "http://x/", &transport);
        // GetConfig must throw for every case. Reaching the next line means no exception was
        // thrown.
        try {
            port.GetConfig(GetConfig{});
            ADD_FAILURE() << "no exception";
        } catch (const SoapException& e) {
            EXPECT_EQ(e.error().kind, c.kind);
            if (c.kind != SoapError::Kind::Xml) {
                EXPECT_EQ(e.error().httpStatus, c.status);
                EXPECT_EQ(e.error().message, c.message);
                // what() gives the same message as UTF-8 bytes, since the accented fault text has
                // to come back unchanged.
                EXPECT_EQ(QString::fromStdString(e.what()), c.message);
            }
        }
    }
}

TEST(WebServiceModel, PortAddressesAndTransports) {
    FakeTransport transport;
    // An empty address falls back to kDefaultAddress. Asking for the WSDL sets its location to
    // that address plus "?WSDL" and leaves the URL unchanged.
    const WebServiceGPSSoap plain = GetWebServiceGPSSoap(false, QString(), &transport);
    EXPECT_EQ(plain.url(), QString::fromUtf8(kDefaultAddress));
    EXPECT_TRUE(plain.url().endsWith("/ZuvIrudodavoriDIV/WebServiceGPS.asmx"));
    EXPECT_TRUE(plain.wsdlLocation().isEmpty());

    const WebServiceGPSSoap wsdl = GetWebServiceGPSSoap(true, QString(), &transport);
    EXPECT_EQ(wsdl.wsdlLocation(), QString::fromUtf8(kDefaultAddress) + "?WSDL");
    EXPECT_EQ(wsdl.url(), QString::fromUtf8(kDefaultAddress));

    // No transport given and no default: the port cannot be made.
    setDefaultSoapTransportFactory(nullptr);
    // With neither a transport nor a default factory, making the port throws rather than giving a
    // port that cannot post.
    EXPECT_THROW(GetWebServiceGPSSoap(false, "http://x/", nullptr), SoapException);

    // With a default, the port owns the transport it makes.
    int made = 0;
    // The factory is counted so the test can show that one port, even after being moved, makes its
    // transport only once and keeps it. The answer's braces fill the result record, Version and
    // Path in that order.
    setDefaultSoapTransportFactory([&made] {
        ++made;
        auto t = std::make_unique<FakeTransport>();
        t->answer = {true,
                     200,
                     QByteArray::fromStdString(makeResponseEnvelope(
                         GetInstallerVersionResponse{{}, "1.0.0.2", "http://x/q.exe"})),
                     {},
                     {}};
        return t;
    });
    {
        WebServiceGPSSoap owned = GetWebServiceGPSSoap(false, "http://x/", nullptr);
        EXPECT_EQ(owned.GetInstallerVersion({}).Version, "1.0.0.2");
        WebServiceGPSSoap moved = std::move(owned);
        EXPECT_EQ(moved.GetInstallerVersion({}).Path, "http://x/q.exe");
    }
    // The factory is cleared again so no later test inherits it.
    setDefaultSoapTransportFactory(nullptr);
    EXPECT_EQ(made, 1);
}

TEST(WebServiceDateTime, ReadsEveryDotNetForm) {
    // The base instant is 13 September 2016 14:05 UTC in milliseconds since 1970, and each valid
    // text below is checked against it plus its offset.
    const qint64 base = at("2016-09-13T14:05:00Z").utcMSecs();
    EXPECT_EQ(base, 1473775500000);
    struct Case {
        const char* text;
        qint64 offset;
    };
    // The fraction is cut to milliseconds: .1234567 gives 123, .5 gives 500 and .12 gives 120.
    // Offsets are folded into UTC, no zone means UTC, and surrounding white space is allowed.
    // 24:00:00 on the 12th is midnight starting the 13th, which is 14 h 5 min before the base.
    const Case valid[] = {
        {"2016-09-13T14:05:00", 0},         {"2016-09-13T14:05:00.1234567Z", 123},
        {"2016-09-13T14:05:00.5", 500},     {"2016-09-13T14:05:00.12", 120},
        {"2016-09-13T16:05:00+02:00", 0},   {"2016-09-13T09:35:00-04:30", 0},
        {" 2016-09-13T14:05:00.000Z\n", 0}, {"2016-09-12T24:00:00", -14 * 3600000LL - 5 * 60000LL},
    };
    for (const Case& c : valid) {
        const auto d = TXSDateTime::fromXml(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_EQ(d->utcMSecs(), base + c.offset) << c.text;
    }
    // The refused texts include month 13, 29 February in a year that is not a leap year, a space
    // for the T, missing seconds, a dot with no digits, a one-digit offset hour, trailing text and
    // the program's own date form. A time past 24:00:00 and minute 60 are refused too.
    for (const char* bad : {"", "2016-13-01T00:00:00", "2015-02-29T00:00:00", "2016-09-13 14:05:00",
                            "2016-09-13T14:05", "2016-09-13T14:05:00.Z", "2016-09-13T14:05:00+2:00",
                            "2016-09-13T14:05:00Zjunk", "13.09.2016,14:05", "2016-09-13T24:00:01",
                            "2016-09-13T14:60:00"})
        EXPECT_FALSE(TXSDateTime::fromXml(bad)) << bad;
    EXPECT_TRUE(TXSDateTime::fromXml("2016-02-29T00:00:00"));
    // The two ends of the readable range are written back with milliseconds and a Z.
    EXPECT_EQ(at("0001-01-01T00:00:00").toXml(), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(at("9999-12-31T23:59:59.999Z").toXml(), "9999-12-31T23:59:59.999Z");
}

// Day counts (0 = 30 December 1899), also before day 0, where the fraction
// still counts forward from midnight.
TEST(WebServiceDateTime, DayCounts) {
    struct Case {
        double days;
        const char* xml;
    };
    // 845 minutes is 14:05, so 42626 + 845/1440 is 13 September 2016 at 14:05. Adding 33.5 seconds
    // puts 500 ms into the text.
    const Case cases[] = {
        {0, "1899-12-30T00:00:00.000Z"},
        {1.25, "1899-12-31T06:00:00.000Z"},
        {-1.25, "1899-12-29T06:00:00.000Z"},
        {-1, "1899-12-29T00:00:00.000Z"},
        {25569, "1970-01-01T00:00:00.000Z"},
        {42626 + 845.0 / 1440, "2016-09-13T14:05:00.000Z"},
        {42626 + (845 * 60 + 33.5) / 86400.0, "2016-09-13T14:05:33.500Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TXSDateTime::fromDayCount(c.days).toXml(), c.xml) << c.days;
        // Parsing back to a day count is compared with DOUBLE_EQ, which allows for rounding in the
        // last bits of the fraction.
        EXPECT_DOUBLE_EQ(at(c.xml).toDayCount(), c.days) << c.xml;
    }
    // Every millisecond from year 1 to 9999 survives the day count.
    const qint64 first = at("0001-01-01T00:00:00Z").utcMSecs();
    const qint64 last = at("9999-12-31T23:59:59.999Z").utcMSecs();
    // A fixed-seed pseudo-random sequence makes the 200000 sampled milliseconds the same on every
    // run. The shift drops the weakest low bits before the modulo spreads them over the range.
    quint64 state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const qint64 ms = first + qint64((state >> 11) % quint64(last - first + 1));
        const TXSDateTime d = TXSDateTime::fromUtcMSecs(ms);
        // Going through a day count and back must give the identical millisecond at every point in
        // the range.
        ASSERT_EQ(TXSDateTime::fromDayCount(d.toDayCount()), d) << d.toXml();
    }
    const TXSDateTime d = at("2016-09-13T14:05:00.250Z");
    EXPECT_EQ(d.toQDateTime(), QDateTime(QDate(2016, 9, 13), QTime(14, 5, 0, 250), Qt::UTC));
    // The same instant expressed at a +02:00 offset comes back as the same UTC value.
    EXPECT_EQ(TXSDateTime::fromQDateTime(d.toQDateTime().toOffsetFromUtc(7200)), d);
}

TEST(WebServiceLexical, NumbersIgnoreTheLocale) {
    // With a Spanish default locale the decimal mark would be a comma. Writing and reading must
    // still use a dot and refuse "1,5", and the previous locale is put back afterwards.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(xsd::fromFloat(1.5f), "1.5");
    EXPECT_EQ(xsd::toFloat("1.5"), 1.5f);
    EXPECT_EQ(xsd::toFloat("1,5"), std::nullopt);
    QLocale::setDefault(previous);

    // Integers may have white space around them and a plus sign. The lowest int is read, one past
    // the highest is refused, and so are fractions, hex and a bare sign.
    EXPECT_EQ(xsd::toInt(" +12\n"), 12);
    EXPECT_EQ(xsd::toInt("-2147483648"), std::numeric_limits<int>::min());
    for (const char* bad : {"", "1.0", "2147483648", "12a", "0x10", "+"})
        EXPECT_EQ(xsd::toInt(bad), std::nullopt) << bad;
    EXPECT_EQ(xsd::toInt64("9223372036854775807"), std::numeric_limits<qint64>::max());
    // Only the XML Schema spellings INF, -INF and NaN are special, so lower-case inf and nan are
    // refused. A value too large for a float, such as 1e99, is refused rather than turned into
    // infinity.
    EXPECT_EQ(xsd::toFloat("1E3"), 1000.0f);
    EXPECT_EQ(xsd::toFloat("-INF"), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(*xsd::toFloat("NaN")));
    for (const char* bad : {"inf", "nan", "1e", "1e99", ""})
        EXPECT_EQ(xsd::toFloat(bad), std::nullopt) << bad;
    // Booleans accept 1 and false with spaces around them, but not a capitalised True.
    EXPECT_EQ(xsd::toBool("1"), true);
    EXPECT_EQ(xsd::toBool(" false "), false);
    EXPECT_EQ(xsd::toBool("True"), std::nullopt);

    // Plain decimal texts of every length read as the correctly rounded float,
    // halfway cases included (ties go to the even float).
    EXPECT_EQ(xsd::toFloat("16777217"), 16777216.0f);
    EXPECT_EQ(xsd::toFloat("16777219"), 16777220.0f);
    EXPECT_EQ(xsd::toFloat("-0"), -0.0f);
    EXPECT_TRUE(std::signbit(*xsd::toFloat("-0.0")));
    EXPECT_EQ(xsd::toFloat(".5"), 0.5f);
    EXPECT_EQ(xsd::toFloat("5."), 5.0f);
    for (const char* bad : {"-", ".", "1.2.3", "--1", "1-"})
        EXPECT_EQ(xsd::toFloat(bad), std::nullopt) << bad;
    // Random decimal texts of 1 to 20 digits, with an optional point placed anywhere including
    // either end and an optional minus, are compared with std::from_chars as the correctly rounded
    // reference.
    quint64 seed = 99;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const int digits = 1 + int((seed >> 20) % 20);
        const int point = int((seed >> 30) % quint64(digits + 1));
        std::string text = (seed >> 40) & 1 ? "-" : "";
        quint64 d = seed;
        for (int k = 0; k < digits; ++k) {
            if (k == point)
                text += '.';
            d = d * 2862933555777941757ULL + 3037000493ULL;
            text += char('0' + (d >> 33) % 10);
        }
        float expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(xsd::toFloat(text), expected) << text;
    }

    // The shortest text of any float reads back to the same float.
    quint32 bits = 1;
    for (int i = 0; i < 100000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isnan(f))
            continue;
        const std::string text = xsd::fromFloat(f);
        ASSERT_EQ(xsd::toFloat(text), f) << text;
    }
}

namespace {

// Reads xml into two copies of start, one straight from the text and one through
// pugixml's tree, and expects the same outcome; returns whether the text reader
// read it without falling back to the tree.
bool expectSameAsTree(const ClassInfo& info, const std::string& xml, const void* start) {
    // Three copies start from the same object, so any difference comes from the reader alone.
    const wstest::AnyObject fromText = wstest::makeObject(info);
    const wstest::AnyObject fromTree = wstest::makeObject(info);
    const wstest::AnyObject direct = wstest::makeObject(info);
    info.copy(fromText.get(), start);
    info.copy(fromTree.get(), start);
    info.copy(direct.get(), start);
    SoapError textError, treeError;
    const bool textRead = readEnvelope(xml, info, fromText.get(), &textError);
    const bool treeRead = readEnvelopeTree(xml, info, fromTree.get(), &treeError);
    // Both readers must agree on success, on the error's kind, message and fault code, and on the
    // object they leave.
    EXPECT_EQ(textRead, treeRead);
    EXPECT_EQ(textError.kind, treeError.kind);
    EXPECT_EQ(textError.message, treeError.message);
    EXPECT_EQ(textError.faultCode, treeError.faultCode);
    EXPECT_TRUE(info.equal(fromText.get(), fromTree.get()));
    // The text-only reader returns false when it gives up. When it succeeds the tree must also
    // have succeeded, with an equal object.
    const bool fast = readEnvelopeFromText(xml, info, direct.get());
    if (fast) {
        EXPECT_TRUE(treeRead);
        EXPECT_TRUE(info.equal(direct.get(), fromTree.get()));
    }
    return fast;
}

} // namespace

// readEnvelope reads answers straight from their text and leaves anything
// unusual to pugixml's tree; either way the result is the tree's.
TEST(WebServiceModel, TextReaderAgreesWithTheTree) {
    // The starting object holds non-default values, so any field a reader skips or clears shows up
    // in the comparison.
    GetConfigResponse start;
    start.svalue = "before";
    start.GetConfigResult.emplace().ErrorsCount = 7;
    const auto config = [](const std::string& inside) {
        return responseEnvelope("<GetConfigResponse xmlns=\"http://tempuri.org/\">" + inside +
                                "</GetConfigResponse>");
    };
    struct Case {
        const char* what;
        std::string xml;
        bool fromText; // read without the tree
    };
    // The text path handles the predefined and numeric references, CDATA, comments, nil attributes
    // with any prefix or spacing, unknown, repeated and prefixed elements, a BOM, a prolog and an
    // epilog. It leaves to the tree faults, wrong elements, anything malformed, unknown entities,
    // references to NUL or a surrogate, references inside attributes, processing instructions, a
    // DOCTYPE, another declared encoding and attributes without space between them.
    const Case cases[] = {
        {"references",
         config("<svalue>a&lt;b&gt;c&amp;d&apos;e&quot;f&#233;&#x20AC;&#x1F600;&#65;</svalue>"),
         true},
        {"line ends", config("<svalue>a&#xD;\nb\r\nc\rd</svalue>"), true},
        {"CDATA first", config("<svalue><![CDATA[x<y&z\r\n]]>tail</svalue>"), true},
        {"empty CDATA first", config("<svalue><![CDATA[]]>z</svalue>"), true},
        {"a comment ends the first text", config("<svalue>ab<!-- c -->cd</svalue>"), true},
        {"text after a child element", config("<svalue><b>in</b>out</svalue>"), true},
        {"white space alone is no text", config("<svalue>  <x/> v </svalue>"), true},
        {"white space kept around text", config("<svalue>\r\n v \n</svalue>"), true},
        {"nil with 1",
         config("<svalue xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" i:nil=\"1\"/>"),
         true},
        {"nil false reads", config("<svalue i:nil='false' >x</svalue>"), true},
        {"first nil decides", config("<svalue a:nil=\"yes\" b:nil=\"false\">x</svalue>"), true},
        {"nil object",
         config("<GetConfigResult nil = \"true\"><ErrorsCount>1</ErrorsCount></GetConfigResult>"),
         true},
        {"empty object", config("<GetConfigResult/>"), true},
        {"unknown, repeated and prefixed",
         config("<New><a><b>1</b></a>t</New><t:svalue>1</t:svalue><svalue>2</svalue>"), true},
        {"empty element",
         config("<svalue></svalue><GetConfigResult><ErrorsCount>3</ErrorsCount></GetConfigResult>"),
         true},
        {"prolog, header and epilog",
         "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\n<!-- x --><e:Envelope "
         "xmlns:e=\"a\"><e:Header><e:Body/>"
         "</e:Header>\n<e:Body>x<GetConfigResponse><svalue>h</svalue></GetConfigResponse><Other/></"
         "e:Body>"
         "</e:Envelope>\n<!-- y -->\n",
         true},
        {"fault",
         responseEnvelope(
             "<soap:Fault><faultcode>c</faultcode><faultstring>s</faultstring></soap:Fault>"),
         false},
        {"another element", responseEnvelope("<UserAuthResponse/>"), false},
        {"no body", "<soap:Envelope xmlns:soap=\"x\"/>", false},
        {"mismatched end tag", config("<svalue>x</svalu>"), false},
        {"unclosed", config("<svalue>x").substr(0, 80), false},
        {"element after the root", config("") + "<x/>", false},
        {"text after the root", config("") + "x", false},
        {"bad number", config("<GetConfigResult><ErrorsCount>1x</ErrorsCount></GetConfigResult>"),
         false},
        {"unknown entity", config("<svalue>a&nbsp;b</svalue>"), false},
        {"reference to NUL", config("<svalue>a&#0;b</svalue>"), false},
        {"reference to a surrogate", config("<svalue>a&#xD800;b</svalue>"), false},
        {"reference without semicolon", config("<svalue>a&amp b</svalue>"), false},
        {"reference in an attribute", config("<svalue nil=\"&#116;rue\">x</svalue>"), false},
        {"NUL in text", config(std::string("<svalue>a\0b</svalue>", 20)), false},
        {"processing instruction", config("<svalue><?p x?>v</svalue>"), false},
        {"document type", "<!DOCTYPE x>" + config("<svalue>v</svalue>"), false},
        {"Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + config("<svalue>\xE9</svalue>"),
         false},
        {"attributes without space", config("<svalue a=\"1\"b=\"2\">v</svalue>"), false},
        {"not XML", "garbage", false},
        // A comment's end is looked for after its opener: "<!-->" and "<!--->"
        // open a comment that the next "-->" closes.
        {"overlapping comment in an element",
         config("<svalue>real</svalue><!--><svalue>commented out</svalue>-->"), true},
        {"overlapping comment of five dashes",
         config("<svalue>real</svalue><!---><svalue>commented out</svalue>-->"), true},
        {"unclosed overlapping comment", config("<svalue>v</svalue><!-->"), false},
        {"overlapping comment in the prolog", "<!-->" + config("<svalue>v</svalue>"), false},
        {"overlapping comment in the epilog", config("<svalue>v</svalue>") + "<!--->", false},
    };
    // fromText records whether each case must be read without the tree, so a change that moves a
    // case to the other path fails here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expectSameAsTree(classInfo<GetConfigResponse>(), c.xml, &start), c.fromText);
    }

    // UTF-16 with a byte-order mark goes through the tree.
    const QString text = QString::fromStdString(config("<svalue>\xC3\xB1</svalue>"));
    // The QString's UTF-16 code units are appended after the FF FE byte-order mark. The whole read
    // then has to go through the tree, and the result must still hold the right character.
    std::string utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), std::size_t(text.size()) * 2);
    EXPECT_FALSE(expectSameAsTree(classInfo<GetConfigResponse>(), utf16, &start));
    GetConfigResponse read;
    // A null error pointer is accepted when the caller does not want the details.
    ASSERT_TRUE(readResponseEnvelope(utf16, read, nullptr));
    EXPECT_EQ(read.svalue, QStringLiteral("ñ"));
}

// Every response filled with samples reads straight from its text, and any
// damage to an answer gives the tree's result.
TEST(WebServiceModel, TextReaderOnSamplesAndDamagedAnswers) {
    // Every response filled with samples must be read by the text path alone and come out equal to
    // what was written.
    for (const ClassInfo* c : model().messageClasses) {
        SCOPED_TRACE(c->name);
        const wstest::AnyObject sample = wstest::makeObject(*c);
        wstest::fillSample(*c, sample.get(), 2);
        const std::string xml = makeEnvelope(*c, sample.get());
        const wstest::AnyObject read = wstest::makeObject(*c);
        ASSERT_TRUE(readEnvelopeFromText(xml, *c, read.get()));
        EXPECT_TRUE(c->equal(read.get(), sample.get()));
    }

    const ClassInfo& info = classInfo<UserAuthResponse>();
    UserAuthResponse start;
    start.Ticket = "T0";
    // The answer mixes references, a carriage return, a nil item, a comment and CDATA, so random
    // edits often hit something the text path handles specially.
    const std::string answer =
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><UserAuthResponse "
        "xmlns=\"http://tempuri.org/\">"
        "<UserAuthResult><ErrorsCount>0</ErrorsCount></UserAuthResult><Ticket>a&amp;b&#13;\r\n</"
        "Ticket>"
        "<Privileges><UserPrivilege>UPAddTask</UserPrivilege><UserPrivilege "
        "i:nil='true'/></Privileges>"
        "<!-- c --><UserId><![CDATA[u<1]]></UserId></UserAuthResponse></s:Body></s:Envelope>";
    ASSERT_TRUE(expectSameAsTree(info, answer, &start));
    // The pieces are characters that matter to XML syntax. sizeof - 1 drops only the literal's
    // final terminator, so the explicit NUL stays among the choices.
    const char kPieces[] = "<>/&;#x\"'=!?-[] \r\nai:\0";
    quint64 seed = 7;
    int fromText = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string damaged = answer;
        // Each damaged answer gets one to three edits, each an erase, an insert or a replace at a
        // random position.
        for (int k = 0; k < 1 + i % 3; ++k) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::size_t at = (seed >> 33) % damaged.size();
            const char piece = kPieces[(seed >> 20) % (sizeof kPieces - 1)];
            switch ((seed >> 16) % 3) {
            case 0:
                damaged.erase(at, 1);
                break;
            case 1:
                damaged.insert(at, 1, piece);
                break;
            default:
                damaged[at] = piece;
                break;
            }
        }
        SCOPED_TRACE(damaged);
        fromText += expectSameAsTree(info, damaged, &start);
        // The loop stops at the first disagreement so the trace shows that one damaged text rather
        // than thousands.
        if (HasFailure())
            break;
    }
    // Many damaged answers are still XML, read without the tree.
    EXPECT_GT(fromText, 300);
}

// An envelope written straight as text is the XML text of the same envelope
// built as a tree: for every class empty, filled with samples, and with texts
// that XML cannot carry at all.
TEST(WebServiceModel, EnvelopeTextIsTheTextOfItsTree) {
    // The same envelope is built as a pugixml tree with writeFields and serialised by xmlText, so
    // the direct text writer can be checked against it.
    const auto byTree = [](const ClassInfo& info, const void* obj) {
        pugi::xml_document doc;
        pugi::xml_node envelope = doc.append_child("soap:Envelope");
        envelope.append_attribute("xmlns:soap") = kSoapEnvelopeNamespace;
        envelope.append_attribute("xmlns:xsi") = kXsiNamespace;
        envelope.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
        pugi::xml_node message = envelope.append_child("soap:Body").append_child(info.name);
        message.append_attribute("xmlns") = model().targetNamespace;
        writeFields(message, info, obj);
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + xmlText(doc);
    };
    std::vector<const ClassInfo*> classes(model().messageClasses.begin(),
                                          model().messageClasses.end());
    classes.insert(classes.end(), model().dataClasses.begin(), model().dataClasses.end());
    for (const ClassInfo* c : classes) {
        SCOPED_TRACE(c->name);
        const wstest::AnyObject empty = wstest::makeObject(*c);
        EXPECT_EQ(makeEnvelope(*c, empty.get()), byTree(*c, empty.get()));
        const wstest::AnyObject sample = wstest::makeObject(*c);
        wstest::fillSample(*c, sample.get(), 3);
        EXPECT_EQ(makeEnvelope(*c, sample.get()), byTree(*c, sample.get()));
    }
    // XML 1.0 cannot carry the control characters, so Ticket comes out as an empty pair of tags.
    // The text is cut at the NUL, so UserId keeps only "a".
    UserAuthResponse controls;
    controls.Ticket = QStringLiteral("\x01\x02");
    controls.UserId = QString::fromUtf8("a\0b", 3);
    controls.UserAuthResult.emplace();
    EXPECT_EQ(makeResponseEnvelope(controls), byTree(classInfo<UserAuthResponse>(), &controls));
    EXPECT_NE(makeResponseEnvelope(controls).find("<Ticket></Ticket><UserId>a</UserId>"),
              std::string::npos);

    // A long array of objects is written in parts at once: the same text.
    SearchLastPositionResponse many;
    // Every item but one is filled with a different sample seed, so the parts of the long array
    // differ from each other.
    for (int i = 0; i < 3001; ++i) {
        PlateTramaGPS& item = many.SearchResults.emplace_back();
        if (i != 1500) // one empty item: "<PlateTramaGPS/>"
            wstest::fillSample(classInfo<PlateTramaGPS>(), &item, i);
    }
    const std::string text = makeResponseEnvelope(many);
    EXPECT_EQ(text, byTree(classInfo<SearchLastPositionResponse>(), &many));
    EXPECT_NE(text.find("<PlateTramaGPS/>"), std::string::npos);
}

// A text element written straight from UTF-8 bytes is what the writer writes
// for the QString of those bytes: bytes that are not UTF-8, a leading
// byte-order mark, controls, NULs and characters to escape included.
TEST(WebServiceModel, TextElementFromBytesIsTheWritersText) {
    // Beside valid and escaped text, the list has NULs and a byte-order mark at the start, the end
    // and inside. It also has malformed and truncated UTF-8 sequences, which must be handled
    // exactly as QString::fromUtf8 and the writer handle them.
    std::vector<std::string> texts = {"",
                                      "Calle de Alcalá 12",
                                      "a&b<c>d\"e'f\r\ng\th",
                                      std::string("a\0b", 3),
                                      std::string("\0", 1),
                                      "\xEF\xBB\xBF",
                                      "\xEF\xBB\xBF"
                                      "abc",
                                      "a\xEF\xBB\xBF",
                                      "\xEF\xBF\xBE\xEF\xBF\xBF",
                                      "\xF4\x8F\xBF\xBF",
                                      "\xF4\x90\x80\x80",
                                      "\xED\xA0\x80",
                                      "\xED\x9F\xBF",
                                      "\xC0\x80",
                                      "\xC1\xBF",
                                      "\xE0\x80\x80",
                                      "\xE0\xA0\x80",
                                      "\xF0\x80\x80\x80",
                                      "\xF0\x90\x80\x80",
                                      "\xF5\x80\x80\x80",
                                      "ab\xC3",
                                      "\xC3",
                                      "\x80",
                                      "\x01\x1F\x7F",
                                      "0123456789ABCDEF\xC3\xB1",
                                      "ñandú, 12345678"};
    std::uint32_t seed = 12345;
    for (int i = 0; i < 2000; ++i) {
        std::string bytes;
        // The length is 0 to 23 bytes. Bytes below 64 in the pick become printable ASCII and the
        // rest fall in 0x80 to 0xFF, where the lead and continuation bytes of multi-byte sequences
        // lie.
        const int n = int(seed % 24);
        for (int k = 0; k < n; ++k) {
            seed = seed * 1664525u + 1013904223u;
            // Mostly bytes that start or continue multi-byte sequences.
            const unsigned pick = seed >> 24;
            bytes += char(pick < 64 ? 0x20 + pick % 96 : 0x80 + pick % 128);
        }
        // An extra step moves the seed on, so the next string's length does not depend on this
        // string's last byte.
        seed = seed * 1664525u + 1013904223u;
        texts.push_back(bytes);
    }
    for (const std::string& bytes : texts) {
        SCOPED_TRACE(bytes);
        OBD2Metric metric;
        metric.MetricValue = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        const std::string written = makeEnvelope(classInfo<OBD2Metric>(), &metric);
        // With MetricValue empty its element is not written, and the element built from the bytes
        // is inserted just before the closing tag. This matches only while MetricValue is the last
        // field written for this object.
        metric.MetricValue.clear();
        std::string direct = makeEnvelope(classInfo<OBD2Metric>(), &metric);
        std::string element;
        appendTextElement(element, "MetricValue", bytes);
        direct.insert(direct.rfind("</OBD2Metric>"), element);
        EXPECT_EQ(direct, written);
    }
}

// A tree parsed with kEnvelopeParseFlags holds first texts as element values;
// its XML text is the same as that of the tree pugixml parses by default.
TEST(WebServiceModel, XmlTextOfATreeWithEmbeddedTexts) {
    // The flags store an element's first text as the element's own value. Serialising that tree
    // must still match the default tree, with &#13; kept as a reference and CDATA written back as
    // escaped text.
    const std::string xml =
        "<a x=\"1\"><b>t&amp;u&#13;</b><c/><d>v<e>w</e>x</d><f><![CDATA[<y>]]>z</f></a>";
    pugi::xml_document plain, embedded;
    ASSERT_TRUE(plain.load_buffer(xml.data(), xml.size(), pugi::parse_default));
    ASSERT_TRUE(embedded.load_buffer(xml.data(), xml.size(), kEnvelopeParseFlags));
    EXPECT_EQ(xmlText(embedded), xmlText(plain));
    EXPECT_EQ(xmlText(embedded),
              "<a x=\"1\"><b>t&amp;u&#13;</b><c/><d>v<e>w</e>x</d><f>&lt;y&gt;z</f></a>");
}
