"""The connection panel and the Quit button."""


def test_the_adapter_and_port_saved_on_the_page_are_in_force(page, desk):
    options = [o.text for o in page.find_all("#adapter option")]
    assert options == [f"{a['number']} {a['name']}" for a in desk.api("GET", "/api/state")["adapters"]]
    assert page.find("#adapter").get_attribute("value") == "3"
    assert page.find("#port").get_attribute("value") == "378"

    page.find("#port").clear()
    page.find("#port").send_keys("12345")
    page.click("#settings-save")
    page.wait_text("#connection-status.error", lambda text: text.startswith("The port must be"))
    assert (desk.api("GET", "/api/state")["link"], desk.api("GET", "/api/state")["port"]) == (3, 0x378)

    page.find("#adapter option[value='1']").click()
    page.find("#port").clear()
    page.find("#port").send_keys("0x3bc")
    page.click("#settings-save")
    page.wait_text("#connection-status", lambda text: text.startswith("Saved."))
    state = desk.api("GET", "/api/state")
    assert (state["link"], state["port"]) == (1, 0x3BC)
    assert "ExStand at port 3BC" in page.text("#connection-status")

    # The page shows the settings in force when it is loaded again.
    page.open()
    assert page.find("#adapter").get_attribute("value") == "1"
    assert page.find("#port").get_attribute("value") == "3BC"


def test_quit_ends_ostdesk(page, desk):
    page.click("#quit")
    page.wait_text("#quit-status", "ostdesk has ended. You can close this page.")
    assert desk.process.wait(10) == 0
