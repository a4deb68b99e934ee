"""The review page in headless Chromium against a real server on temporary folders."""

import http.client
import json
import os
from pathlib import Path

import pytest
from conftest import ITEMS, WAIT_SECONDS, inventory, make_plan
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as shown
from selenium.webdriver.support.ui import Select, WebDriverWait


def wait(page, condition, timeout=WAIT_SECONDS):
    # The page redraws its list after each change: an element found a moment before may be gone.
    return WebDriverWait(page, timeout, ignored_exceptions=(StaleElementReferenceException,)).until(condition)


def open_review(page, review, count):
    page.get(review.server.opening_address)
    wait(page, lambda driver: len(driver.find_elements(By.CSS_SELECTOR, ".item")) == count)
    wait(page, lambda driver: not driver.find_element(By.ID, "tools").get_attribute("hidden"))


def press(page, element):
    """A click on an element brought to the middle of the window, clear of the sticky header."""
    page.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def row(page, name):
    """The item whose source path ends with NAME, found in one step of the page's own script."""
    found = page.execute_script("""
        return [...document.querySelectorAll('.item')]
            .find(item => item.querySelector('.source').title.endsWith(arguments[0])) || null;""", os.sep + name)
    if found is None:
        raise NoSuchElementException(f"no row for {name}")
    return found


def group_of(page, name):
    return row(page, name).find_element(By.XPATH, "ancestor::section[@class='group']").get_attribute("data-folder")


def folder_is(name, folder):
    return lambda driver: group_of(driver, name) == folder


def drag(page, item, group):
    """HTML drag and drop as the browser fires it; WebDriver's own pointer moves do not start one."""
    page.execute_script("""
        const [item, group] = arguments;
        const data = new DataTransfer();
        item.dispatchEvent(new DragEvent('dragstart', {bubbles: true, dataTransfer: data}));
        group.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: data}));
        group.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: data}));
        item.dispatchEvent(new DragEvent('dragend', {bubbles: true, dataTransfer: data}));
    """, item, group)


def plan_file_from(page, review):
    """The corrected plan as the page's Save link downloads it, with the browser's session cookie."""
    cookie = "; ".join(f"{entry['name']}={entry['value']}" for entry in page.get_cookies())
    status, _, body = request(review, "GET", "/api/plan-file", headers={"Cookie": cookie})
    assert status == 200
    return body.decode("utf-8")


def request(review, method, path, headers=None, body=None, host=None):
    connection = http.client.HTTPConnection("127.0.0.1", review.server.port, timeout=WAIT_SECONDS)
    try:
        connection.putrequest(method, path, skip_host=True)
        connection.putheader("Host", host or f"127.0.0.1:{review.server.port}")
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        data = b"" if body is None else json.dumps(body).encode("utf-8")
        if method == "POST":
            connection.putheader("Content-Type", "application/json")
            connection.putheader("Content-Length", str(len(data)))
        connection.endheaders(data if method == "POST" else None)
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def test_page_lists_every_item_grouped_with_counts_reasons_and_previews(page, tree, review_of):
    source, output = tree
    review = review_of(make_plan(source, output))
    open_review(page, review, len(ITEMS))
    for relative, _, folder, _, reason in ITEMS:
        item = row(page, Path(relative).name)
        assert group_of(page, Path(relative).name) == folder
        assert item.find_element(By.CSS_SELECTOR, ".name").get_attribute("value") == Path(relative).name
        if reason:
            assert item.find_element(By.CSS_SELECTOR, ".reason").text == reason
    counts = {section.get_attribute("data-folder"): section.find_element(By.CSS_SELECTOR, ".count").text
              for section in page.find_elements(By.CSS_SELECTOR, ".group")}
    assert counts == {"Finance": "3 items", "Work": "2 items", "Pictures": "1 item", "Code": "1 item"}
    assert row(page, "statement.csv").find_element(By.CSS_SELECTOR, ".source").text == "bank/statement.csv"

    notes = row(page, "notes.md")
    press(page, notes.find_element(By.CSS_SELECTOR, "summary"))
    wait(page, lambda driver: "Project Apollo kickoff" in notes.find_element(By.CSS_SELECTOR, "pre").text)
    picture = row(page, "holiday.png")
    press(page, picture.find_element(By.CSS_SELECTOR, "summary"))
    image = wait(page, lambda driver: picture.find_element(By.CSS_SELECTOR, "img"))
    wait(page, lambda driver: driver.execute_script("return arguments[0].complete && arguments[0].naturalWidth",
                                                    image) == 48)

    press(page, page.find_element(By.CSS_SELECTOR, ".group[data-folder='Finance'] .fold"))  # a folder folded away
    wait(page, lambda driver: not row(driver, "receipt.txt").is_displayed())
    press(page, page.find_element(By.CSS_SELECTOR, ".group[data-folder='Finance'] .fold"))
    wait(page, lambda driver: row(driver, "receipt.txt").is_displayed())

    search = page.find_element(By.ID, "search")
    search.send_keys("apollo")  # found in the path or reason, not only the name
    search.clear()
    search.send_keys("invoice")
    wait(page, lambda driver: len(driver.find_elements(By.CSS_SELECTOR, ".item")) == 1)
    search.clear()
    search.send_keys(Keys.SPACE, Keys.BACKSPACE)
    Select(page.find_element(By.ID, "filter")).select_by_value("low")
    wait(page, lambda driver: {element.find_element(By.CSS_SELECTOR, ".name").get_attribute("value")
                               for element in driver.find_elements(By.CSS_SELECTOR, ".item")} == {"statement.csv"})


def test_corrections_then_apply_change_the_disk_exactly_so_and_undo_restores_it(page, tree, review_of):
    source, output = tree
    before = inventory(source, output)
    review = review_of(make_plan(source, output))
    open_review(page, review, len(ITEMS))

    drag(page, row(page, "script.py"), page.find_element(By.CSS_SELECTOR, ".group[data-folder='Work']"))
    wait(page, folder_is("script.py", "Work"))

    press(page, row(page, "notes.md").find_element(By.CSS_SELECTOR, ".pick"))
    row(page, "notes.md").find_element(By.CSS_SELECTOR, ".pick").send_keys("m")  # the keyboard way to move
    wait(page, shown.visibility_of_element_located((By.ID, "move-new"))).send_keys("Drafts", Keys.ENTER)
    wait(page, folder_is("notes.md", "Drafts"))

    press(page, page.find_element(By.CSS_SELECTOR, ".group[data-folder='Finance'] .rename-folder"))
    field = wait(page, shown.visibility_of_element_located((By.ID, "rename-new")))
    field.clear()
    field.send_keys("Money")
    press(page, page.find_element(By.ID, "rename-ok"))
    wait(page, folder_is("invoice-2024-001.txt", "Money"))

    saved = json.loads(plan_file_from(page, review))
    assert {os.path.relpath(entry["target"], output) for entry in saved["operations"]} >= {
        "Money/receipt.txt", "Work/script.py", "Drafts/notes.md"}

    press(page, page.find_element(By.ID, "apply"))
    press(page, wait(page, shown.element_to_be_clickable((By.ID, "apply-ok"))))
    wait(page, shown.visibility_of_element_located((By.ID, "summary")))
    wait(page, lambda driver: "Applied run" in driver.find_element(By.ID, "summary-text").text)

    expected = {
        "Money/invoice-2024-001.txt": "invoice-2024-001.txt", "Money/receipt.txt": "receipt.txt",
        "Money/statement.csv": "bank/statement.csv", "Work/agenda.txt": "agenda.txt", "Work/script.py": "script.py",
        "Drafts/notes.md": "notes.md", "Pictures/holiday.png": "holiday.png",
    }
    after = inventory(output)
    files = {os.path.relpath(path, output): entry[1] for path, entry in after.items() if entry[0] == "file"}
    assert files == {target: before[str(source / origin)][1] for target, origin in expected.items()}
    assert [path for path, entry in inventory(source).items() if entry[0] == "file"] == []

    press(page, page.find_element(By.ID, "undo-last"))
    wait(page, lambda driver: "undone" in driver.find_element(By.ID, "summary-text").text)
    assert inventory(source, output) == before

    press(page, page.find_element(By.ID, "history"))
    wait(page, lambda driver: "undone" in driver.find_element(By.ID, "history-table").text)
    press(page, page.find_element(By.ID, "history-close"))


@pytest.mark.parametrize("typed, mended", [
    ("total: 12?.txt", "total_ 12_.txt"),
    ("CON.txt", "_CON.txt"),
    ("  trailing dots... ", "trailing dots"),
])
def test_a_bad_name_typed_shows_the_mend_and_the_saved_plan_keeps_it(page, tree, review_of, typed, mended):
    source, output = tree
    review = review_of(make_plan(source, output))
    open_review(page, review, len(ITEMS))
    field = row(page, "receipt.txt").find_element(By.CSS_SELECTOR, ".name")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(typed)
    note = row(page, "receipt.txt").find_element(By.CSS_SELECTOR, ".check")
    wait(page, lambda driver: note.text.startswith(f"will be saved as: {mended} ("))
    field.send_keys(Keys.ENTER)
    wait(page, lambda driver: row(driver, "receipt.txt").find_element(By.CSS_SELECTOR, ".name")
         .get_attribute("value") == mended)
    assert row(page, "receipt.txt").find_elements(By.CSS_SELECTOR, ".badge.mended")

    from lib.plan.model import plan_from_json, validate_plan

    plan = validate_plan(plan_from_json(plan_file_from(page, review)))  # what `file-tidy apply` does with it
    assert os.path.join(str(output), "Finance", mended) in {operation.target for operation in plan.operations}


def test_excluded_items_stay_where_they_are(page, tree, review_of):
    source, output = tree
    review = review_of(make_plan(source, output))
    open_review(page, review, len(ITEMS))
    for name in ("agenda.txt", "holiday.png"):
        press(page, row(page, name).find_element(By.CSS_SELECTOR, ".pick"))
    press(page, page.find_element(By.ID, "exclude"))
    wait(page, lambda driver: len(driver.find_elements(By.CSS_SELECTOR, ".item.excluded")) == 2)
    press(page, page.find_element(By.ID, "apply"))
    press(page, wait(page, shown.element_to_be_clickable((By.ID, "apply-ok"))))
    wait(page, lambda driver: "Applied run" in driver.find_element(By.ID, "summary-text").text)
    assert (source / "agenda.txt").exists() and (source / "holiday.png").exists()
    assert not (output / "Work" / "agenda.txt").exists() and (output / "Work" / "notes.md").exists()

    press(page, page.find_element(By.ID, "history"))  # the run is undone from the history this time
    press(page, wait(page, shown.element_to_be_clickable((By.CSS_SELECTOR, "#history-table .undo-run"))))
    wait(page, lambda driver: "undone" in driver.find_element(By.ID, "history-table").text)
    assert (source / "notes.md").exists() and not (output / "Work" / "notes.md").exists()
    press(page, page.find_element(By.ID, "history-close"))


def test_shift_and_a_tick_select_the_items_between_as_listed(page, tree, review_of):
    from selenium.webdriver.common.action_chains import ActionChains

    review = review_of(make_plan(*tree))
    open_review(page, review, len(ITEMS))
    press(page, row(page, "invoice-2024-001.txt").find_element(By.CSS_SELECTOR, ".pick"))
    last = row(page, "statement.csv").find_element(By.CSS_SELECTOR, ".pick")
    page.execute_script("arguments[0].scrollIntoView({block: 'center'})", last)
    ActionChains(page).key_down(Keys.SHIFT).click(last).key_up(Keys.SHIFT).perform()
    wait(page, lambda driver: driver.find_element(By.ID, "selection").text == "3 selected")
    picked = page.execute_script("return [...document.querySelectorAll('.item.selected .name')].map(n => n.value)")
    assert picked == ["invoice-2024-001.txt", "receipt.txt", "statement.csv"]


def test_a_plan_the_disk_no_longer_fits_is_refused_whole_and_the_page_says_why(page, tree, review_of):
    source, output = tree
    review = review_of(make_plan(source, output))
    open_review(page, review, len(ITEMS))
    (source / "agenda.txt").unlink()  # gone between planning and applying
    before = inventory(source, output)
    press(page, page.find_element(By.ID, "apply"))
    press(page, wait(page, shown.element_to_be_clickable((By.ID, "apply-ok"))))
    banner = wait(page, shown.visibility_of_element_located((By.ID, "failure")))
    assert "source does not exist" in banner.text
    assert inventory(source, output) == before


def test_the_page_speaks_chinese(page, tree, review_of):
    source, output = tree
    review = review_of(make_plan(source, output), language="Chinese")
    open_review(page, review, len(ITEMS))
    assert page.find_element(By.ID, "apply").text == "执行"
    assert page.find_element(By.CSS_SELECTOR, ".group[data-folder='Finance'] .count").text == "3 项"
    assert page.find_element(By.TAG_NAME, "html").get_attribute("lang") == "zh-CN"


def test_screenshots_of_the_main_states(page, tree, review_of, screenshots):
    """Taken for a person to look at; the checks are that nothing spills over the window's width."""
    source, output = tree
    review = review_of(None)
    review.state.set_progress("organize", 120, 1000, 14.2, 62)
    page.get(review.server.opening_address)
    wait(page, lambda driver: "120 of 1000 files" in driver.find_element(By.ID, "planning-text").text)
    page.save_screenshot(str(screenshots / "planning-1000.png"))
    review.state.set_plan(make_plan(source, output))
    wait(page, lambda driver: len(driver.find_elements(By.CSS_SELECTOR, ".item")) == len(ITEMS))
    press(page, row(page, "holiday.png").find_element(By.CSS_SELECTOR, "summary"))
    press(page, row(page, "notes.md").find_element(By.CSS_SELECTOR, "summary"))
    press(page, row(page, "receipt.txt").find_element(By.CSS_SELECTOR, ".pick"))
    wait(page, lambda driver: row(driver, "notes.md").find_elements(By.CSS_SELECTOR, "pre"))
    for width, height, label in ((1000, 900, "1000"), (390, 844, "phone")):
        page.set_window_size(width, height)
        wait(page, lambda driver: driver.execute_script("return window.innerWidth") <= width)
        assert page.execute_script("return document.documentElement.scrollWidth <= window.innerWidth")
        page.save_screenshot(str(screenshots / f"plan-{label}.png"))
    press(page, page.find_element(By.ID, "move"))
    wait(page, shown.visibility_of_element_located((By.ID, "move-new")))
    page.save_screenshot(str(screenshots / "move-phone.png"))
    press(page, page.find_element(By.ID, "move-cancel"))
    page.set_window_size(1000, 900)
    press(page, page.find_element(By.ID, "apply"))
    press(page, wait(page, shown.element_to_be_clickable((By.ID, "apply-ok"))))
    wait(page, lambda driver: "Applied run" in driver.find_element(By.ID, "summary-text").text)
    page.save_screenshot(str(screenshots / "applied-1000.png"))
