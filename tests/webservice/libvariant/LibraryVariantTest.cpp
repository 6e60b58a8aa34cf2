// The companion library's variant of the web-service model: fewer types and
// fields, the same wire rules, and answers of the full model still readable.

#include "tests/webservice/ModelSamples.h"

using namespace WebServiceGPS;
using wstest::fieldsText;

#ifndef WEBSERVICEGPS_VARIANT_LIBRARY
#error "this test needs the library variant of WebServiceGPS.h"
#endif

TEST(WebServiceLibraryVariant, Counts) {
    // The five totals are exact for this variant, so the test fails as soon as the model gains or
    // loses anything that expectCounts tallies.
    wstest::expectCounts("library", 26, 17, 22, 106, 53);
}

TEST(WebServiceLibraryVariant, WhatItLacksAndAdds) {
    const ModelInfo& m = model();
    // The index is compared with a fixed value, so adding or removing an earlier operation in this
    // variant changes it.
    EXPECT_EQ(OperationTraits<ResetGarmin>::info().index, 8);
    // Comparing addresses proves the traits return the very entry stored last in
    // model().operations, not an equal copy.
    EXPECT_EQ(&OperationTraits<UpdatePosposeNoticeUser>::info(), &m.operations.back());
    EXPECT_EQ(m.operations.back().index, 52);
    // These operations and classes exist only in the full model, and each lookup must come back
    // empty for them.
    for (const char* name : {"SyncGPSAndODB2Metrics", "GetKMLRoute", "GetDevice", "AddFenceMedia"})
        EXPECT_FALSE(m.findOperation(name)) << name;
    for (const char* name :
         {"UserPlateInfo", "OBD2Metric", "UserSession", "TFenceMedia", "Device", "DeviceList"})
        EXPECT_FALSE(m.findClass(name)) << name;
    EXPECT_FALSE(m.findEnum("GPSLicDeviceState"));
    EXPECT_TRUE(m.findArray("ArrayOfFenceEvent"));
    EXPECT_STREQ(enumInfo<ErrorCode>().values.back(), "ErrOperateNoticeUser");
    EXPECT_STREQ(enumInfo<UserPrivilege>().values.back(), "UPAdminAlertFences");
    EXPECT_STREQ(enumInfo<FenceEvent>().values[2], "FEOnExit");
    // Every enum of the variant must carry the target namespace, including any enum added later.
    for (const EnumInfo* e : m.enums)
        EXPECT_STREQ(e->xmlNamespace, kTargetNamespace) << e->name;
    EXPECT_EQ(QString::fromUtf8(kDefaultAddress).section('/', 3),
              "ZuvIrudodavoriDIV/WebServiceGPS.asmx");
}

TEST(WebServiceLibraryVariant, GoldenXml) {
    TFenceAlert alert;
    alert.Id = "A1";
    alert.Name_ = "Puerto";
    alert.Plates = {"1234ABC"};
    alert.Events = {FenceEvent::FEOnEnter, FenceEvent::FEOnExit};
    alert.Body = "Entra";
    // Unset Active and Radius are still written, as false and 0, in field order. Name_ goes on the
    // wire as Name.
    EXPECT_EQ(fieldsText(alert),
              "<TFenceAlert><Id>A1</Id><Name>Puerto</Name><Active>false</Active><Radius>0</Radius>"
              "<Plates><string>1234ABC</string></Plates><Events><FenceEvent>FEOnEnter</FenceEvent>"
              "<FenceEvent>FEOnExit</FenceEvent></Events><Body>Entra</Body></TFenceAlert>");

    User user;
    user.Name_ = "ana";
    user.Group_.emplace().Id = "G1";
    // The empty Id is absent here, while Group_ keeps its underscore on the wire, unlike Name_. So
    // naming is decided per field, not by one rule.
    EXPECT_EQ(fieldsText(user), "<User><Name>ana</Name><Group_><Id>G1</Id></Group_></User>");

    SearchUsers search;
    search.Ticket_ = "T";
    EXPECT_EQ(fieldsText(search), "<SearchUsers><Ticket_>T</Ticket_></SearchUsers>");
    // 1.5 and -2.25 are exact in binary floating point, so their text cannot vary with rounding.
    EXPECT_EQ(fieldsText(TPoint{1.5f, -2.25f}),
              "<TPoint><Latitude>1.5</Latitude><Longitude>-2.25</Longitude></TPoint>");
    // Zero and false are written for a default PlateInfo, unlike User's empty Id above.
    EXPECT_EQ(fieldsText(PlateInfo{}),
              "<PlateInfo><IMEI>0</IMEI><Enabled>false</Enabled></PlateInfo>");
    // The action is the target namespace followed by the operation name.
    EXPECT_EQ(soapAction("GetLog"), "http://tempuri.org/GetLog");
}

// Answers written by the program's (the server's) full model carry elements this
// variant does not know; they are skipped.
TEST(WebServiceLibraryVariant, ReadsAnswersOfTheFullModel) {
    // isDriver, IMEI, dateActivity and the UPAdminLicenses value come from the full model, and the
    // read must still succeed.
    const std::string answer =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<SearchUsersResponse "
        "xmlns=\"http://tempuri.org/\"><SearchUsersResult><ErrorsCount>0</ErrorsCount>"
        "</SearchUsersResult><Users><User><Id>U1</Id><Name>ana</Name><Group_><Id>G1</"
        "Id><Privileges>"
        "<UserPrivilege>UPAdminLicenses</UserPrivilege></Privileges></Group_><isDriver>true</"
        "isDriver>"
        "<IMEI>359</IMEI><dateActivity>hoy</dateActivity></User></Users></SearchUsersResponse>"
        "</soap:Body></soap:Envelope>";
    SearchUsersResponse r;
    SoapError error;
    ASSERT_TRUE(readResponseEnvelope(answer, r, &error)) << error.message.toStdString();
    ASSERT_EQ(r.Users.size(), 1u);
    EXPECT_EQ(r.Users[0].Id, "U1");
    ASSERT_TRUE(r.Users[0].Group_);
    // A privilege this variant does not know reads as the first value.
    EXPECT_EQ(r.Users[0].Group_->Privileges, ArrayOfUserPrivilege{UserPrivilege::UPNone});

    // UserId is not part of this variant's UserAuthResponse. The reader must skip it and still
    // fill Ticket.
    const std::string auth =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
        "<UserAuthResponse "
        "xmlns=\"http://tempuri.org/\"><UserAuthResult><ErrorsCount>0</ErrorsCount>"
        "</UserAuthResult><Ticket>TK</Ticket><UserId>U1</UserId></UserAuthResponse></soap:Body></"
        "soap:Envelope>";
    UserAuthResponse login;
    ASSERT_TRUE(readResponseEnvelope(auth, login, &error));
    EXPECT_EQ(login.Ticket, "TK");
}

TEST(WebServiceLibraryVariant, RoundTripOfEveryClass) {
    // Every data and message class must survive being written and read back, so a new class is
    // covered without a new test.
    for (const ClassInfo* c : model().dataClasses)
        wstest::expectRoundTrip(*c);
    for (const ClassInfo* c : model().messageClasses)
        wstest::expectRoundTrip(*c);
}
