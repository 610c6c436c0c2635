set(WH_SIGN_SOURCES
  engine/sign/WHDigitalSignInfo.cpp
  engine/sign/SignExport.cpp
)
