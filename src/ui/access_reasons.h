// The window's line for why the system refused a card. The command line
// prints the reason the card access gives (no right to open the card, no
// disk service, the card in use); while one of these lives, the reasons go
// to the dialog instead, whose drive check shows them after its own message.
#pragma once

class CVEXODlg;

class AccessReasonsToDialog {
public:
    explicit AccessReasonsToDialog(CVEXODlg& dialog);
    ~AccessReasonsToDialog();
    AccessReasonsToDialog(const AccessReasonsToDialog&) = delete;
    AccessReasonsToDialog& operator=(const AccessReasonsToDialog&) = delete;
};
