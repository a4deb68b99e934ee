"""Pictures read by a vision model of the configured provider, with local OCR when the
model fails; against a chat server on 127.0.0.1."""

import base64
import json
import logging
import re
import struct

import pytest

import sample_files
from chat_test_server import ChatServer
from lib.engine.content_extractor import ContentExtractor, ExtractorConfig

KEY = "sk-vision-test-KEY-0815"


def picture_sent(request):
    """The JPEG of the request's image_url part, and its width and height."""
    (message,) = request["messages"]
    (image,) = [part for part in message["content"] if part["type"] == "image_url"]
    data = base64.b64decode(image["image_url"]["url"].removeprefix("data:image/jpeg;base64,"))
    assert data.startswith(b"\xff\xd8")
    at = 2
    while data[at + 1] not in (0xC0, 0xC1, 0xC2):  # walk to the frame header
        at += 2 + struct.unpack_from(">H", data, at + 2)[0]
    height, width = struct.unpack_from(">HH", data, at + 5)
    return data, width, height


def read_receipt(tmp_path, server, method="online", name="receipt.png", data=None):
    path = tmp_path / name
    path.write_bytes(data or sample_files.RECEIPT_PNG.read_bytes())
    config = ExtractorConfig(image_recognition_method=method, api_base=server.base_url, api_key=KEY + "\n",
                             model_name="vision-1", doubao_info={"url": server.base_url, "key": KEY, "model": "db-v"})
    return ContentExtractor(config).extract(str(path), max_chars=500)


@pytest.mark.parametrize("method,model", [("online", "vision-1"), ("doubao", "db-v")])
def test_pictures_are_read_by_the_vision_model(tmp_path, method, model):
    with ChatServer(lambda request: (200, "RECEIPT 2024-05-17\nTotal 12.50")) as server:
        result = read_receipt(tmp_path, server, method)
    assert (result.error, result.method, result.text) == ("", "vision", "RECEIPT 2024-05-17\nTotal 12.50")
    (request,) = server.requests
    assert request["body"]["model"] == model
    _, width, height = picture_sent(request)
    assert (width, height) == (1008, 280)


def test_large_pictures_are_sent_scaled_down(tmp_path):
    big = sample_files.white_png(4000, 3000)
    with ChatServer(lambda request: (200, "a plain white page")) as server:
        assert read_receipt(tmp_path, server, data=big).text == "a plain white page"
    _, width, height = picture_sent(server.requests[0])
    assert max(width, height) <= 1600 and width * 3 == height * 4


@pytest.mark.parametrize("status,answer", [(500, ""), (401, ""), (200, "")])
def test_vision_failures_fall_back_to_local_ocr_with_a_log_line(tmp_path, caplog, status, answer):
    with caplog.at_level(logging.WARNING, logger="lib.engine.content_extractor"):
        with ChatServer(lambda request: (status, answer)) as server:
            result = read_receipt(tmp_path, server)
    assert not result.error and result.method == "ocr"
    assert "receipt20240517" in re.sub(r"[^0-9a-z]", "", result.text.lower())
    (record,) = caplog.records
    assert "vision-1" in record.getMessage() and "local OCR" in record.getMessage()
    assert KEY not in record.getMessage()


def test_unreachable_service_falls_back_too(tmp_path):
    with ChatServer(lambda request: (200, "unused")) as server:
        base = server.base_url
    config = ExtractorConfig(image_recognition_method="online", api_base=base, api_key=KEY, model_name="vision-1")
    path = tmp_path / "receipt.png"
    path.write_bytes(sample_files.RECEIPT_PNG.read_bytes())
    assert ContentExtractor(config).extract(str(path), max_chars=500).method == "ocr"


@pytest.mark.parametrize("settings", [
    {"image_recognition_method": "tesseract"},
    {"image_recognition_method": "ocr"},
    {"image_recognition_method": "online", "api_base": "builtin://local", "model_name": "x"},
    {"image_recognition_method": "online", "api_base": ""},
])
def test_local_ocr_when_no_vision_model_is_named(tmp_path, settings):
    path = tmp_path / "receipt.png"
    path.write_bytes(sample_files.RECEIPT_PNG.read_bytes())
    assert ContentExtractor(ExtractorConfig(**settings)).extract(str(path), max_chars=500).method == "ocr"


def test_the_key_goes_only_into_the_authorization_header(tmp_path):
    with ChatServer(lambda request: (200, "text")) as server:
        read_receipt(tmp_path, server)
    assert server.requests[0]["headers"]["Authorization"] == "Bearer " + KEY  # trimmed of the pasted line end
    assert KEY not in json.dumps([request["body"] for request in server.requests])
